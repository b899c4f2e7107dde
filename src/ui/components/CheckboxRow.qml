import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A checkbox whose label (and optional description under it) is clickable too; the box is on
// the left wherever a row of checkboxes is shown. Partly checked (tristate) shows a dash.
CheckBox {
    id: control

    property string description

    spacing: Theme.space2
    padding: 0
    topPadding: Theme.space1
    bottomPadding: Theme.space1
    font.pixelSize: Theme.fontBody
    font.weight: Theme.weightMedium
    opacity: enabled ? 1 : Theme.disabledOpacity
    Accessible.name: text
    Accessible.description: description

    indicator: Rectangle {
        x: control.leftPadding
        y: control.topPadding + (label.height - height) / 2
        implicitWidth: Theme.checkboxSize
        implicitHeight: Theme.checkboxSize
        radius: Theme.space1
        color: control.checkState !== Qt.Unchecked ? Theme.primary : Theme.background
        border.width: Theme.borderWidth
        border.color: control.checkState !== Qt.Unchecked ? Theme.primary : Theme.checkboxBorder

        AppIcon {
            anchors.centerIn: parent
            visible: control.checkState === Qt.Checked
            name: "check"
            size: Theme.checkboxSize - Theme.space1
            color: Theme.primaryForeground
        }
        Rectangle {
            anchors.centerIn: parent
            visible: control.checkState === Qt.PartiallyChecked
            width: Theme.checkboxSize / 2
            height: Theme.focusRingWidth
            radius: height / 2
            color: Theme.primaryForeground
        }

        FocusRing {
            visible: control.visualFocus
            controlRadius: parent.radius
        }
    }

    contentItem: ColumnLayout {
        spacing: 2

        Label {
            id: label
            textFormat: Text.PlainText

            leftPadding: control.indicator.width + control.spacing
            text: control.text
            font: control.font
            color: Theme.foreground
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        Label {
            textFormat: Text.PlainText
            visible: control.description.length > 0
            leftPadding: control.indicator.width + control.spacing
            text: control.description
            font.pixelSize: Theme.fontCaption
            color: Theme.mutedForeground
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
    }
}
