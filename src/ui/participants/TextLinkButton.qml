import QtQuick
import QtQuick.Controls
import Tessaly.Core

// A button that reads as a word in a line of text ("Retry", "Show all"): underlined under the
// pointer, a focus ring around it from the keyboard, Enter and Space press it.
AbstractButton {
    id: link

    property color color: Theme.foreground
    property int fontSize: Theme.fontCaption
    property string accessibleName: text

    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    padding: 0
    Accessible.role: Accessible.Button
    Accessible.name: accessibleName
    Accessible.ignored: !visible
    Accessible.onPressAction: link.clicked()
    Keys.onReturnPressed: link.clicked()
    Keys.onEnterPressed: link.clicked()

    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }

    contentItem: Label {
        textFormat: Text.PlainText
        text: link.text
        font.pixelSize: link.fontSize
        font.weight: Theme.weightSemiBold
        font.underline: link.hovered || link.visualFocus
        color: link.color
        elide: Text.ElideRight
        Accessible.ignored: true
    }
    background: Item {
        FocusRing {
            visible: link.visualFocus
        }
    }
}
