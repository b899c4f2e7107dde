import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tessaly
import Tessaly.Core

// The heading of a settings section.
Label {
    textFormat: Text.PlainText
    font.pixelSize: Theme.fontCardTitle
    font.weight: Theme.weightSemiBold
    color: Theme.foreground
    elide: Text.ElideRight
    Layout.fillWidth: true
    Accessible.role: Accessible.Heading
}
