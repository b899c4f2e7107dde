import QtQuick
import QtQuick.Controls

// A text button as wide as the widest of `labels` (its texts in every state), so that what
// stands beside it doesn't move when its text changes. `compact` leaves the icon alone (the
// text becomes the tooltip and stays the accessible name); `labelledWidth` is its width with
// a label, compact or not.
AppButton {
    id: control

    property var labels: []
    property bool compact: false
    property string label
    readonly property real labelledWidth: Math.max(Theme.controlHeight, widestLabel + 2 * Theme.buttonPadding
        + (iconName.length > 0 ? Theme.iconSize + Theme.iconGap : 0))
    readonly property real widestLabel: {
        let widest = 0
        for (let i = 0; i < measures.count; ++i) {
            const measure = measures.itemAt(i)
            if (measure)
                widest = Math.max(widest, measure.implicitWidth)
        }
        return widest
    }

    text: compact ? "" : label
    accessibleName: label
    implicitWidth: compact ? Theme.controlHeight : labelledWidth

    // Measure only.
    Repeater {
        id: measures

        model: control.labels

        Label {
            required property string modelData

            visible: false
            text: modelData
            font: control.font
            textFormat: Text.PlainText
        }
    }
}
