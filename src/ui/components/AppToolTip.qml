import QtQuick
import QtQuick.Controls

// The interface's tooltip: dark, rounded, plain text (tooltips show names and printer names from
// outside). Use it in place of the style's attached ToolTip, saying when it is wanted:
//     AppToolTip { shown: hover.hovered; text: ... }
// It shows one at a time and closes when a dialog opens (ToolTips); `withFocus` marks the text
// a keyboard-focused control shows whole, which goes with the focus instead.
// By default it sits below its parent so that it never covers a menu the parent opens upwards
// or the header's controls; set `above` to show it over the parent.
ToolTip {
    id: tip

    property bool above: false
    property bool shown: false
    property bool withFocus: false
    readonly property bool takesTurn: shown && !withFocus

    visible: shown && (withFocus || ToolTips.current === tip)
    onTakesTurnChanged: takesTurn ? ToolTips.claim(tip) : ToolTips.release(tip)
    Component.onCompleted: if (takesTurn) ToolTips.claim(tip)
    delay: Theme.toolTipDelay
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? (above ? -height - Theme.space1 : parent.height + Theme.space1) : 0
    width: Math.min(implicitWidth, Theme.toolTipMaxWidth)
    padding: 0
    topPadding: Theme.space1 + 2
    bottomPadding: Theme.space1 + 2
    leftPadding: Theme.space2 + 2
    rightPadding: Theme.space2 + 2
    margins: Theme.space2

    contentItem: Label {
        textFormat: Text.PlainText
        text: tip.text
        wrapMode: Text.Wrap
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontCaption
        font.weight: Theme.weightMedium
        color: Theme.primaryForeground
    }

    background: Rectangle {
        radius: Theme.radius - 2
        color: Theme.primary
    }

    enter: Transition {
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: Theme.durationFast }
    }
    exit: Transition {
        NumberAnimation { property: "opacity"; from: 1; to: 0; duration: Theme.durationFast }
    }
}
