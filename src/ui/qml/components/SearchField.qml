import QtQuick
import QtQuick.Controls

// A search field with a magnifier before the text; its placeholder is its accessible name.
TextField {
    id: field

    implicitHeight: Theme.controlHeight
    leftPadding: Theme.controlPadding + Theme.iconSize + Theme.iconGap
    rightPadding: Theme.controlPadding
    topPadding: 0
    bottomPadding: 0
    verticalAlignment: TextInput.AlignVCenter
    font.pixelSize: Theme.fontBody
    color: Theme.foreground
    placeholderTextColor: Theme.mutedForeground
    selectionColor: Theme.ring
    selectedTextColor: Theme.primaryForeground
    selectByMouse: true
    Accessible.name: placeholderText

    background: Rectangle {
        radius: Theme.radius
        color: Theme.background
        border.width: Theme.borderWidth
        border.color: Theme.input

        AppIcon {
            x: Theme.controlPadding
            anchors.verticalCenter: parent.verticalCenter
            name: "search"
            color: Theme.mutedForeground
        }

        FocusRing {
            visible: field.activeFocus
        }
    }
}
