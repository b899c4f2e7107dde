import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A quiet word where a list shows nobody: an icon in a round field, a sentence and, with
// `actionText`, an outline button under it (`action()`).
ColumnLayout {
    id: state

    property string iconName
    property alias text: label.text
    property string actionText
    property string actionObjectName

    signal action()

    width: Math.min(implicitWidth, Theme.messageMaxWidth)
    spacing: Theme.space4
    Accessible.role: Accessible.StaticText
    Accessible.name: text

    Rectangle {
        implicitWidth: Theme.emptyIconField
        implicitHeight: Theme.emptyIconField
        radius: width / 2
        color: Theme.mutedBackground
        Layout.alignment: Qt.AlignHCenter

        AppIcon {
            anchors.centerIn: parent
            name: state.iconName
            size: Theme.iconSizeLarge
            color: Theme.mutedForeground
        }
    }
    Label {
        id: label

        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        font.pixelSize: Theme.fontBody
        color: Theme.mutedForeground
        Layout.fillWidth: true
        Layout.maximumWidth: Theme.messageMaxWidth
    }
    AppButton {
        objectName: state.actionObjectName
        visible: state.actionText.length > 0
        kind: "outline"
        iconName: "plus"
        text: state.actionText
        Layout.alignment: Qt.AlignHCenter
        onClicked: state.action()
    }
}
