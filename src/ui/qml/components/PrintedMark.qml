import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tessaly.Core

// The quiet sign that a participant's badge was printed: a check and "Printed 14:32 ×2".
RowLayout {
    id: mark

    property alias text: label.text
    property int fontSize: Theme.fontCaption

    spacing: Theme.space1
    Accessible.role: Accessible.StaticText
    Accessible.name: text

    AppIcon {
        name: "circle-check"
        size: mark.fontSize
        color: Theme.success
        Layout.alignment: Qt.AlignVCenter
    }
    Label {
        id: label

        font.pixelSize: mark.fontSize
        color: Theme.mutedForeground
        elide: Text.ElideRight
        maximumLineCount: 1
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignVCenter
    }
}
