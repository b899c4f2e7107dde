import QtQuick

// The surface of cards and toasts: white, bordered, over a soft shadow one pixel down.
Item {
    property int radius: Theme.radiusLarge
    property color color: Theme.background
    property color borderColor: Theme.border
    property int borderWidth: Theme.borderWidth

    // Two translucent layers stand in for a 3 px blur.
    Rectangle {
        anchors.fill: parent
        anchors.topMargin: Theme.shadowOffset + 1
        anchors.bottomMargin: -(Theme.shadowOffset + 1)
        anchors.leftMargin: -1
        anchors.rightMargin: -1
        radius: parent.radius + 1
        color: Theme.shadowSoft
    }
    Rectangle {
        anchors.fill: parent
        anchors.topMargin: Theme.shadowOffset
        anchors.bottomMargin: -Theme.shadowOffset
        radius: parent.radius
        color: Theme.shadow
    }
    Rectangle {
        anchors.fill: parent
        radius: parent.radius
        color: parent.color
        border.width: parent.borderWidth
        border.color: parent.borderColor

        Behavior on border.color { ColorAnimation { duration: Theme.durationFast } }
    }
}
