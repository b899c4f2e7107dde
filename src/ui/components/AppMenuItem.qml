import QtQuick
import QtQuick.Controls

// An entry of AppMenu: body text, the muted fill under the pointer or keyboard highlight.
MenuItem {
    id: entry

    implicitHeight: Theme.controlHeight - Theme.space1
    leftPadding: Theme.space2
    rightPadding: Theme.space2
    font.pixelSize: Theme.fontBody
    opacity: enabled ? 1 : Theme.disabledOpacity

    contentItem: Label {
        textFormat: Text.PlainText
        text: entry.text
        font: entry.font
        color: Theme.foreground
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
    }

    background: Rectangle {
        radius: Theme.radius - 2
        color: entry.highlighted || entry.hovered ? Theme.mutedBackground : Theme.transparent
    }
}
