import QtQuick
import QtQuick.Controls

// A white card with a thin border, large corners and a light shadow. Children form its content.
Pane {
    id: card

    property bool hoverable: false
    property bool selected: false
    // The card the keyboard would act on (Enter in a search): tinted, with a thin dark border,
    // unlike the selected card's and the focus's 2 px blue ring.
    property bool highlighted: false
    property color borderColor: selected ? Theme.ring
                              : highlighted ? Theme.primary
                              : hoverable && hovered ? Theme.borderHover : Theme.border

    padding: Theme.space6
    hoverEnabled: hoverable
    Accessible.selected: selected || highlighted

    background: CardBackground {
        radius: Theme.radiusLarge
        color: card.highlighted && !card.selected ? Theme.blueBackground : Theme.background
        borderColor: card.borderColor
        borderWidth: card.selected ? Theme.focusRingWidth : Theme.borderWidth
    }
}
