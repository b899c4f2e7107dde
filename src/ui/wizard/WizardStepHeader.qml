import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tessaly
import Tessaly.Core

// The head of a wizard step: its icon in a circle, overline, title and description.
ColumnLayout {
    id: header

    property string iconName
    property string overline
    property string title
    property string description

    spacing: Theme.space2
    Layout.fillWidth: true

    Rectangle {
        implicitWidth: Theme.stepIconSize
        implicitHeight: Theme.stepIconSize
        radius: width / 2
        color: Theme.mutedBackground
        Layout.alignment: Qt.AlignHCenter
        Layout.bottomMargin: Theme.space2
        AppIcon {
            anchors.centerIn: parent
            name: header.iconName
            size: Theme.iconSizeLarge + Theme.space1
        }
    }
    Label {
        textFormat: Text.PlainText
        text: header.overline
        font.pixelSize: Theme.fontCaption
        font.weight: Theme.weightMedium
        font.capitalization: Font.AllUppercase
        color: Theme.mutedForeground
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }
    Label {
        textFormat: Text.PlainText
        objectName: "stepTitle"
        text: header.title
        font.pixelSize: Theme.fontLoginTitle
        font.weight: Theme.weightSemiBold
        color: Theme.foreground
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        Layout.fillWidth: true
        Accessible.role: Accessible.Heading
    }
    Label {
        textFormat: Text.PlainText
        text: header.description
        font.pixelSize: Theme.fontBody
        color: Theme.mutedForeground
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }
}
