import QtQuick
import QtQuick.Controls
import Tessaly.Core

// "Saved to: {path}" on one line, cut short in the middle when too long; the full path is its
// tooltip. Hidden while there is no path.
Label {
    id: line
    textFormat: Text.PlainText

    property string path

    objectName: "savedPath"
    visible: path.length > 0
    text: Translator.t("settings.savedTo", { path: line.path })
    font.pixelSize: Theme.fontCaption
    color: Theme.mutedForeground
    elide: Text.ElideMiddle
    maximumLineCount: 1
    Accessible.name: text

    HoverHandler { id: hover }
    AppToolTip {
        shown: hover.hovered
        text: line.path
    }
}
