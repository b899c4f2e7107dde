import QtQuick
import QtQuick.Controls

// A drop-down menu in the look of the select's list: a white popover with a border and light
// shadow, its entries AppMenuItem.
Menu {
    id: menu

    padding: Theme.space1
    implicitWidth: Math.max(Theme.selectWidth, contentItem.implicitWidth + leftPadding + rightPadding)
    // The tooltip of the button that opened it would cover it.
    onAboutToShow: ToolTips.closeAll()

    background: CardBackground {
        radius: Theme.radius
    }

    enter: Transition {
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: Theme.durationFast }
    }
    exit: Transition {
        NumberAnimation { property: "opacity"; from: 1; to: 0; duration: Theme.durationFast }
    }
}
