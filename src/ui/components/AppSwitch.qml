import QtQuick
import QtQuick.Controls

// An on/off switch with its label after it; the label is its accessible name.
Switch {
    id: control

    implicitHeight: Theme.controlHeight
    spacing: Theme.space2
    padding: 0
    font.pixelSize: Theme.fontBody
    font.weight: Theme.weightMedium
    opacity: enabled ? 1 : Theme.disabledOpacity
    Accessible.name: text

    indicator: Rectangle {
        x: control.leftPadding
        y: (control.height - height) / 2
        implicitWidth: Theme.switchWidth
        implicitHeight: Theme.switchHeight
        radius: height / 2
        color: control.checked ? Theme.primary : Theme.input

        Behavior on color { ColorAnimation { duration: Theme.durationFast } }

        Rectangle {
            readonly property int inset: 2

            x: control.checked ? parent.width - width - inset : inset
            y: inset
            width: parent.height - 2 * inset
            height: width
            radius: width / 2
            color: Theme.background

            Behavior on x { NumberAnimation { duration: Theme.durationFast } }
        }

        FocusRing {
            visible: control.visualFocus
            controlRadius: parent.radius
        }
    }

    contentItem: Label {
        textFormat: Text.PlainText
        leftPadding: control.text.length > 0 ? control.indicator.width + control.spacing : control.indicator.width
        text: control.text
        font: control.font
        color: Theme.foreground
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
}
