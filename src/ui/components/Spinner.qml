import QtQuick
import Tessaly.Core

// A turning circular loader.
AppIcon {
    id: spinner

    property bool running: visible

    name: "loader-circle"
    color: Theme.mutedForeground
    Accessible.ignored: false
    Accessible.role: Accessible.Animation
    Accessible.name: Translator.t("common.loading")

    RotationAnimator on rotation {
        running: spinner.running
        from: 0
        to: 360
        duration: Theme.spinDuration
        loops: Animation.Infinite
    }
}
