import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tessaly
import Tessaly.Core

// A grey explanation under a settings field.
Label {
    textFormat: Text.PlainText
    font.pixelSize: Theme.fontCaption
    color: Theme.mutedForeground
    wrapMode: Text.Wrap
    Layout.fillWidth: true
}
