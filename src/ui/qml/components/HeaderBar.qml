import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tessaly.Core

// The bar at the top of the main screens: title and subtitle on the left, the screen's
// controls (its children) on the right. With `showBack` a back button leads the title.
Rectangle {
    id: bar

    property alias title: titleLabel.text
    property alias subtitle: subtitleLabel.text
    property bool showBack: false
    default property alias controls: controlRow.data

    signal back()

    implicitHeight: Theme.headerHeight
    color: Theme.background

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: Theme.borderWidth
        color: Theme.border
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: Theme.headerPadding
        anchors.rightMargin: Theme.headerPadding
        spacing: Theme.space4

        AppButton {
            objectName: "backButton"
            visible: bar.showBack
            kind: "ghost"
            iconName: "arrow-left"
            accessibleName: Translator.t("common.back")
            onClicked: bar.back()
        }

        ColumnLayout {
            spacing: 2
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter

            Label {
                id: titleLabel
                textFormat: Text.PlainText

                objectName: "headerTitle"
                font.pixelSize: Theme.fontScreenTitle
                font.weight: Theme.weightSemiBold
                color: Theme.foreground
                elide: Text.ElideRight
                Layout.fillWidth: true
                Accessible.role: Accessible.Heading
            }
            Label {
                id: subtitleLabel
                textFormat: Text.PlainText

                visible: text.length > 0
                font.pixelSize: Theme.fontBody
                color: Theme.mutedForeground
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
        }

        RowLayout {
            id: controlRow

            spacing: Theme.space2
            Layout.alignment: Qt.AlignVCenter
        }
    }
}
