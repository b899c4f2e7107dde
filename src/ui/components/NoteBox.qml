import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tessaly.Core

// A note in amber (warnings) or blue (hints); its text wraps. A closable one has a close
// button that emits closed().
Rectangle {
    id: note

    signal closed()

    property string kind: "amber"
    property bool closable: false
    property alias text: label.text
    property string iconName: kind === "amber" ? "triangle-alert" : "info"
    readonly property color foreground: kind === "amber" ? Theme.amberForeground : Theme.blueForeground

    implicitWidth: row.implicitWidth + 2 * Theme.space3
    implicitHeight: row.implicitHeight + 2 * Theme.space3
    radius: Theme.radius
    color: kind === "amber" ? Theme.amberBackground : Theme.blueBackground
    border.width: Theme.borderWidth
    border.color: kind === "amber" ? Theme.amberBorder : Theme.blueBorder
    Accessible.role: Accessible.StaticText
    Accessible.name: label.text

    RowLayout {
        id: row

        anchors.fill: parent
        anchors.margins: Theme.space3
        spacing: Theme.space2

        AppIcon {
            visible: note.iconName.length > 0
            name: note.iconName
            color: note.foreground
            Layout.alignment: Qt.AlignTop
            Layout.topMargin: 1
        }
        Label {
            id: label
            textFormat: Text.PlainText

            color: note.foreground
            font.pixelSize: Theme.fontBody
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        AppButton {
            objectName: "noteClose"
            visible: note.closable
            kind: "ghost"
            iconName: "x"
            accessibleName: Translator.t("common.close")
            Layout.alignment: Qt.AlignTop
            onClicked: note.closed()
        }
    }
}
