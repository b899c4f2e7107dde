import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tessaly
import Tessaly.Core

// The number of an instruction in a circle, filled for the one to do first.
Rectangle {
    id: badge

    property int number
    property bool filled: false

    implicitWidth: Theme.stepNumberSize
    implicitHeight: Theme.stepNumberSize
    radius: width / 2
    color: badge.filled ? Theme.primary : Theme.background
    border.width: badge.filled ? 0 : Theme.borderWidth
    border.color: Theme.input
    Layout.alignment: Qt.AlignTop
    Label {
        textFormat: Text.PlainText
        anchors.centerIn: parent
        text: badge.number
        font.pixelSize: Theme.fontCaption
        font.weight: Theme.weightSemiBold
        color: badge.filled ? Theme.primaryForeground : Theme.foreground
    }
}
