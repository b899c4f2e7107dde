import QtQuick
import QtQuick.Controls.impl as Impl

// An outline icon of the interface's set by name ("calendar"), drawn in one colour.
Item {
    id: icon

    property string name
    property int size: Theme.iconSize
    property color color: Theme.foreground

    implicitWidth: size
    implicitHeight: size
    Accessible.ignored: true

    Impl.IconImage {
        anchors.fill: parent
        source: icon.name ? Theme.icon(icon.name) : ""
        color: icon.color
        sourceSize.width: icon.size
        sourceSize.height: icon.size
        fillMode: Image.PreserveAspectFit
    }
}
