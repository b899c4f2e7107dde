import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tessaly.Core

// The quiet sign that a participant's badge was printed: a check and "Printed 14:32 ×2". Two
// plain labels: a list shows dozens of them at once.
RowLayout {
    id: mark

    property alias text: label.text
    property int fontSize: Theme.fontCaption

    spacing: Theme.space1
    Accessible.role: Accessible.StaticText
    Accessible.name: text

    Label {
        textFormat: Text.PlainText
        text: "\u2713"
        font.pixelSize: mark.fontSize
        font.weight: Theme.weightSemiBold
        color: Theme.success
        Accessible.ignored: true
        Layout.alignment: Qt.AlignVCenter
    }
    Label {
        id: label
        textFormat: Text.PlainText

        font.pixelSize: mark.fontSize
        color: Theme.mutedForeground
        elide: Text.ElideRight
        maximumLineCount: 1
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignVCenter
    }
}
