import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tessaly
import Tessaly.Core

// The label above a settings field.
Label {
    textFormat: Text.PlainText
    font.pixelSize: Theme.fontBody
    font.weight: Theme.weightMedium
    color: Theme.foreground
    wrapMode: Text.Wrap
    Layout.fillWidth: true
}
