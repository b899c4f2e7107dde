import QtQuick

// The keyboard focus mark: a 2 px ring just outside the control it fills.
Rectangle {
    property int controlRadius: Theme.radius

    anchors.fill: parent
    anchors.margins: -(Theme.focusRingWidth + Theme.focusRingGap)
    radius: controlRadius + Theme.focusRingWidth + Theme.focusRingGap
    color: Theme.transparent
    border.width: Theme.focusRingWidth
    border.color: Theme.ring
}
