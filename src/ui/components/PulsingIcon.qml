import QtQuick

// An icon whose opacity pulses between half and full while `pulsing` (the scan-to-print mark).
//
// The pulse steps a few times a second instead of animating: an animation redraws the window at
// the display's rate for as long as it runs, and this one runs all day at the entrance (a whole
// core under the software renderer). Each step falls on the wall clock's step boundary, so the
// marks shown together step together and cost one frame per step between them.
AppIcon {
    id: icon

    property bool pulsing: false
    readonly property bool running: pulsing && visible
    // The step of the cycle shown, 0 (full) to Theme.pulseSteps - 1.
    property int step: 0

    opacity: running ? Theme.pulseOpacity(step) : 1
    onRunningChanged: advance()
    Component.onCompleted: advance()

    function advance() {
        if (!running) {
            ticker.stop()
            return
        }
        const now = Date.now()
        step = Math.floor(now / Theme.pulseStepDuration) % Theme.pulseSteps
        ticker.interval = Theme.pulseStepDuration - now % Theme.pulseStepDuration
        ticker.restart()
    }

    Timer {
        id: ticker

        onTriggered: icon.advance()
    }
}
