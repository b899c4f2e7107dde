import QtQuick
import QtQuick.Controls

// A white card with a thin border, large corners and a light shadow. Children form its content.
Pane {
    id: card

    property bool hoverable: false
    property bool selected: false
    property color borderColor: selected ? Theme.ring
                              : hoverable && hovered ? Theme.borderHover : Theme.border

    padding: Theme.space6
    hoverEnabled: hoverable

    background: CardBackground {
        radius: Theme.radiusLarge
        borderColor: card.borderColor
        borderWidth: card.selected ? Theme.focusRingWidth : Theme.borderWidth
    }
}
