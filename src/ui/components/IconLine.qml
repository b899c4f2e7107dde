import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A line of secondary text after a small icon, cut with an ellipsis when too long.
RowLayout {
    property string iconName
    property alias text: label.text

    spacing: Theme.labelGap

    AppIcon {
        name: parent.iconName
        size: Theme.iconSizeSmall
        color: Theme.mutedForeground
    }
    Label {
        id: label
        textFormat: Text.PlainText

        color: Theme.mutedForeground
        font.pixelSize: Theme.fontBody
        elide: Text.ElideRight
        maximumLineCount: 1
        Layout.fillWidth: true
    }
}
