import QtQuick

// A placeholder block that pulses while its content loads.
Rectangle {
    radius: Theme.radius
    color: Theme.mutedBackground

    SequentialAnimation on opacity {
        running: visible
        loops: Animation.Infinite
        NumberAnimation { from: 1; to: Theme.pulseLowOpacity; duration: Theme.pulseDuration; easing.type: Easing.InOutQuad }
        NumberAnimation { from: Theme.pulseLowOpacity; to: 1; duration: Theme.pulseDuration; easing.type: Easing.InOutQuad }
    }
}
