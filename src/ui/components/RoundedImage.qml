import QtQuick
import QtQuick.Shapes

// A picture with rounded corners (a circle when `radius` is half its size). The corners are
// painted over in `surroundColor`, the colour behind the picture, which keeps it cheap and
// independent of the graphics backend.
Item {
    id: root

    property alias source: picture.source
    property alias status: picture.status
    property int radius: Theme.radius
    property color surroundColor: Theme.background

    Image {
        id: picture

        anchors.fill: parent
        fillMode: Image.PreserveAspectCrop
        asynchronous: true
        cache: true
        smooth: true
        sourceSize.width: root.width * 2
        sourceSize.height: root.height * 2
    }

    Repeater {
        model: 4

        Shape {
            id: corner

            required property int index

            width: root.radius
            height: root.radius
            x: index === 1 || index === 2 ? root.width - width : 0
            y: index >= 2 ? root.height - height : 0
            rotation: index * 90
            visible: picture.status === Image.Ready && root.radius > 0
            // Smooth edges on the quarter circles.
            layer.enabled: true
            layer.samples: 4

            // The top left corner outside a quarter circle, turned for each corner.
            ShapePath {
                strokeWidth: -1
                fillColor: root.surroundColor
                startX: 0; startY: 0
                PathLine { x: root.radius; y: 0 }
                PathArc { x: 0; y: root.radius; radiusX: root.radius; radiusY: root.radius; direction: PathArc.Counterclockwise }
                PathLine { x: 0; y: 0 }
            }
        }
    }
}
