import QtQuick
import QtQuick.Controls

// A round picture of a person, or their initials while there is none (or it fails to load).
// `initials` follows `name` unless set.
Item {
    id: avatar

    property url source
    property string name
    property int size: Theme.avatarSize
    property color surroundColor: Theme.background

    property string initials: {
        const words = name.trim().split(/\s+/).filter(w => w.length > 0)
        if (words.length === 0)
            return ""
        const first = words[0].charAt(0)
        const last = words.length > 1 ? words[words.length - 1].charAt(0) : ""
        return (first + last).toUpperCase()
    }

    implicitWidth: size
    implicitHeight: size
    Accessible.role: Accessible.Graphic
    Accessible.ignored: !visible
    Accessible.name: name

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: Theme.mutedBackground
        visible: picture.status !== Image.Ready

        Label {
            textFormat: Text.PlainText
            Accessible.ignored: !visible
            anchors.centerIn: parent
            text: avatar.initials
            color: Theme.mutedForeground
            font.pixelSize: Math.round(avatar.size * 0.4)
            font.weight: Theme.weightMedium
        }
    }

    RoundedImage {
        id: picture

        anchors.fill: parent
        source: avatar.source
        radius: width / 2
        surroundColor: avatar.surroundColor
        visible: status === Image.Ready
    }
}
