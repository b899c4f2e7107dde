import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A small rounded tag beside a name: "Today", "Not connected". Kinds: "blue" (a fact worth a
// look), "muted" (a quiet state), "amber" (a warning).
Rectangle {
    id: tag

    property alias text: label.text
    property string kind: "muted"

    implicitWidth: label.implicitWidth + 2 * Theme.space2
    implicitHeight: label.implicitHeight + Theme.space1
    radius: height / 2
    color: kind === "blue" ? Theme.blueBackground : kind === "amber" ? Theme.amberBackground : Theme.mutedBackground
    border.width: Theme.borderWidth
    border.color: kind === "blue" ? Theme.blueBorder : kind === "amber" ? Theme.amberBorder : Theme.border
    Accessible.role: Accessible.StaticText
    Accessible.name: label.text

    Label {
        id: label

        anchors.centerIn: parent
        textFormat: Text.PlainText
        font.pixelSize: Theme.fontCaption
        font.weight: Theme.weightMedium
        color: tag.kind === "blue" ? Theme.blueForeground
             : tag.kind === "amber" ? Theme.amberForeground : Theme.mutedForeground
    }
}
