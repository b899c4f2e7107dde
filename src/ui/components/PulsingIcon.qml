import QtQuick

// An icon whose opacity pulses between half and full while `pulsing` (the scan-to-print mark).
AppIcon {
    id: icon

    property bool pulsing: false

    SequentialAnimation on opacity {
        running: icon.pulsing && icon.visible
        loops: Animation.Infinite
        onRunningChanged: if (!running) icon.opacity = 1
        NumberAnimation { to: Theme.pulseLowOpacity; duration: Theme.pulseDuration; easing.type: Easing.InOutQuad }
        NumberAnimation { to: 1; duration: Theme.pulseDuration; easing.type: Easing.InOutQuad }
    }
}
