import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tessaly.Core

// The bar at the top of the main screens: title and subtitle on the left, the screen's
// controls (its children) on the right. With `showBack` a back button leads the title. A cut
// title or subtitle shows whole in a tooltip. `reserveSubtitle` keeps the subtitle's line while
// it is empty (a count still loading), so the title doesn't move; `note` is a quiet text with a
// spinner after the subtitle ("Refreshing…").
Rectangle {
    id: bar

    property alias title: titleLabel.text
    property alias subtitle: subtitleLabel.text
    property bool showBack: false
    property bool reserveSubtitle: false
    property string note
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

            ElidedLabel {
                id: titleLabel
                textFormat: Text.PlainText

                objectName: "headerTitle"
                font.pixelSize: Theme.fontScreenTitle
                font.weight: Theme.weightSemiBold
                color: Theme.foreground
                Layout.fillWidth: true
                Accessible.role: Accessible.Heading
            }
            RowLayout {
                visible: subtitleLabel.text.length > 0 || bar.reserveSubtitle || bar.note.length > 0
                spacing: Theme.space2
                Layout.fillWidth: true

                ElidedLabel {
                    id: subtitleLabel

                    objectName: "headerSubtitle"
                    font.pixelSize: Theme.fontBody
                    color: Theme.mutedForeground
                    // Holds the line's height while empty.
                    Layout.minimumHeight: implicitHeight > 0 ? implicitHeight : fontMetrics.height

                    FontMetrics {
                        id: fontMetrics

                        font: subtitleLabel.font
                    }
                }
                Spinner {
                    objectName: "headerNoteSpinner"
                    visible: bar.note.length > 0
                    size: Theme.fontBody
                    Layout.alignment: Qt.AlignVCenter
                }
                Label {
                    textFormat: Text.PlainText
                    objectName: "headerNote"
                    visible: bar.note.length > 0
                    text: bar.note
                    font.pixelSize: Theme.fontBody
                    color: Theme.mutedForeground
                    elide: Text.ElideRight
                }
                Item {
                    Layout.fillWidth: true
                }
            }
        }

        RowLayout {
            id: controlRow

            spacing: Theme.space2
            Layout.alignment: Qt.AlignVCenter
        }
    }
}
