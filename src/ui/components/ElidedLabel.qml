import QtQuick
import QtQuick.Controls

// One line of text cut with "…" when it doesn't fit; then the whole text shows in a tooltip on
// hover, and while `showWhole` is set (the owning control has the keyboard focus).
Label {
    id: label

    property bool showWhole: false
    // The tooltip under the text rather than above it (a second line whose first shows its own).
    property bool tipBelow: false
    // Room left between the text and a tooltip under it (a line below that stays readable).
    property real tipBelowGap: Theme.space1
    // The whole text is shown in its tooltip now.
    readonly property bool showingWhole: tip.item !== null && tip.item.visible

    elide: Text.ElideRight
    maximumLineCount: 1
    textFormat: Text.PlainText
    // Hidden, it leaves the accessibility tree (a card a list keeps for reuse).
    Accessible.ignored: !visible

    HoverHandler {
        id: hover
    }

    // Made only while shown: a list holds many labels.
    Loader {
        id: tip

        active: label.truncated && (hover.hovered || label.showWhole)

        sourceComponent: AppToolTip {
            objectName: "wholeText"
            parent: label
            y: label.tipBelow ? label.height + label.tipBelowGap : -implicitHeight - Theme.space1
            shown: true
            withFocus: !hover.hovered
            delay: hover.hovered ? Theme.toolTipDelay : 0
            text: label.text
        }
    }
}
