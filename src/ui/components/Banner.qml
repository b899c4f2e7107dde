import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tessaly.Core

// The screens' banner: a state of the whole screen (offline, the disk full, Auto-Print on) in a
// box across the content, its icon, its text (wrapping) and what can be done about it: the
// banner's children are its action buttons, at the right, or under the text with
// `actionsBelow` (several of them beside a long text). `kind`: "warning" (amber) or "info"
// (blue). `iconPulsing` makes the icon pulse (Auto-Print's mark).
Rectangle {
    id: banner

    property string kind: "warning"
    property string iconName: kind === "warning" ? "triangle-alert" : "info"
    property bool iconPulsing: false
    property bool actionsBelow: false
    property alias text: label.text
    default property alias actions: actionRow.data
    readonly property color foreground: kind === "warning" ? Theme.amberForeground : Theme.blueForeground

    implicitWidth: row.implicitWidth + 2 * Theme.space3
    implicitHeight: row.implicitHeight + 2 * Theme.space3
    radius: Theme.radius
    color: kind === "warning" ? Theme.amberBackground : Theme.blueBackground
    border.width: Theme.borderWidth
    border.color: kind === "warning" ? Theme.amberBorder : Theme.blueBorder
    Accessible.role: Accessible.StaticText
    Accessible.name: label.text
    Accessible.ignored: !visible

    GridLayout {
        id: row

        readonly property bool actionsBeside: actionRow.visible && !banner.actionsBelow

        anchors.fill: parent
        anchors.margins: Theme.space3
        columns: 3
        columnSpacing: Theme.space2
        rowSpacing: Theme.space3

        PulsingIcon {
            objectName: banner.objectName + "Icon"
            name: banner.iconName
            color: banner.foreground
            pulsing: banner.iconPulsing && banner.visible
            // Level with the text's first line, or centred beside buttons that make the row taller.
            Layout.alignment: row.actionsBeside ? Qt.AlignVCenter : Qt.AlignTop
            Layout.topMargin: row.actionsBeside ? 0 : 1
            Layout.row: 0
            Layout.column: 0
        }
        Label {
            id: label

            objectName: "bannerText"
            textFormat: Text.PlainText
            color: banner.foreground
            font.pixelSize: Theme.fontBody
            wrapMode: Text.Wrap
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            Layout.row: 0
            Layout.column: 1
        }
        RowLayout {
            id: actionRow

            visible: children.length > 0
            spacing: Theme.space2
            Layout.alignment: Qt.AlignVCenter
            Layout.row: banner.actionsBelow ? 1 : 0
            Layout.column: banner.actionsBelow ? 1 : 2
        }
    }
}
