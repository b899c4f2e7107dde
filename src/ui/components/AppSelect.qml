import QtQuick
import QtQuick.Controls

// A drop-down in the look of the text fields. Set `accessibleName` to its visible label.
ComboBox {
    id: control

    property string accessibleName

    implicitHeight: Theme.controlHeight
    leftPadding: Theme.controlPadding
    rightPadding: Theme.controlPadding + Theme.iconSize + Theme.space2
    font.pixelSize: Theme.fontBody
    opacity: enabled ? 1 : Theme.disabledOpacity
    hoverEnabled: enabled
    Accessible.name: accessibleName

    indicator: AppIcon {
        x: control.width - width - Theme.controlPadding
        y: (control.height - height) / 2
        name: "chevron-down"
        color: Theme.mutedForeground
    }

    contentItem: Label {
        textFormat: Text.PlainText
        text: control.displayText
        font: control.font
        color: Theme.foreground
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    background: Rectangle {
        radius: Theme.radius
        color: control.hovered && !control.down ? Theme.window : Theme.background
        border.width: Theme.borderWidth
        border.color: Theme.input

        FocusRing {
            visible: control.visualFocus
        }
    }

    delegate: ItemDelegate {
        id: entry

        required property int index

        width: ListView.view ? ListView.view.width : implicitWidth
        implicitHeight: Theme.controlHeight - Theme.space1
        leftPadding: Theme.space2
        rightPadding: Theme.space2
        highlighted: control.highlightedIndex === index
        text: control.textAt(index)
        font: control.font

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
            color: entry.highlighted ? Theme.mutedBackground : Theme.transparent
        }
    }

    popup: Popup {
        y: control.height + Theme.space1
        width: control.width
        implicitHeight: Math.min(contentItem.implicitHeight + topPadding + bottomPadding, 320)
        padding: Theme.space1

        contentItem: ListView {
            clip: true
            implicitHeight: contentHeight
            model: control.popup.visible ? control.delegateModel : null
            currentIndex: control.highlightedIndex
        }

        background: CardBackground {
            radius: Theme.radius
        }
    }
}
