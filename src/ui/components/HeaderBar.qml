import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tessaly.Core

// The bar at the top of the main screens. With `showBack` a back button leads the title. A cut
// title or subtitle shows whole in a tooltip. `reserveSubtitle` keeps the subtitle's line while
// it is empty (a count still loading), so the title doesn't move; `note` is a quiet text with a
// spinner after the subtitle ("Refreshing…"), `progressText` a figure after it ("3 of 24
// printed") with `progress` (0 to 1; below 0: none) as a line along the bar's bottom edge.
//
// Layout, left to right:
//   [back] title/subtitle (fills, elides) | batchProgressSlot | printerStatusSlot | controls
// The controls (the bar's children) keep their places whatever the state: a control whose label
// changes keeps one width, and what comes and goes sits in the two slots left of them, which
// take no room while empty and take it from the title when filled. `maxContentWidth` caps the
// content, centred, to line up with a capped screen body; `rightInset` keeps it clear of what
// covers the bar's right part (the preview panel): the left edge stays, the title gives way.
// `controlsRoom` is the room left for the controls beside a title of the least width: a screen
// makes its buttons icon-only below it.
Rectangle {
    id: bar

    property alias title: titleLabel.text
    property alias subtitle: subtitleLabel.text
    property bool showBack: false
    property bool reserveSubtitle: false
    property string note
    property string progressText
    property real progress: -1
    property real maxContentWidth: 0
    property real rightInset: 0
    default property alias controls: controlRow.data
    readonly property alias printerStatusSlot: printerSlot
    readonly property alias batchProgressSlot: batchSlot
    readonly property real controlsRoom: content.width
        - (bar.showBack ? backButton.implicitWidth + content.spacing : 0)
        - Theme.headerTitleMinWidth - content.spacing
        - (batchSlot.visible ? batchSlot.implicitWidth + content.spacing : 0)
        - (printerSlot.visible ? printerSlot.implicitWidth + content.spacing : 0)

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

    // The day's progress over the bottom border, as wide as the content.
    Rectangle {
        objectName: "headerProgress"
        visible: bar.progress >= 0
        x: content.x
        width: content.fullWidth
        height: Theme.headerProgressHeight
        anchors.bottom: parent.bottom
        color: Theme.mutedBackground
        Accessible.role: Accessible.ProgressBar
        Accessible.name: bar.progressText
        Accessible.ignored: !visible

        Rectangle {
            objectName: "headerProgressFill"
            width: Math.round(parent.width * Math.min(1, Math.max(0, bar.progress)))
            height: parent.height
            color: Theme.success
        }
    }

    RowLayout {
        id: content

        // The content's width when nothing covers the bar.
        readonly property real fullWidth: bar.maxContentWidth > 0
            ? Math.min(bar.width - 2 * Theme.headerPadding, bar.maxContentWidth)
            : bar.width - 2 * Theme.headerPadding

        objectName: "headerContent"
        x: Math.round((bar.width - fullWidth) / 2)
        width: Math.max(0, Math.min(fullWidth, bar.width - bar.rightInset - Theme.headerPadding - x))
        height: bar.height
        spacing: Theme.space4

        AppButton {
            id: backButton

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
            Layout.minimumWidth: 0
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
                    // The line's texts keep their widths while there is room and are cut when
                    // the title's column narrows (a layout holds a text that doesn't fill at its
                    // whole width).
                    Layout.fillWidth: true
                    Layout.preferredWidth: Math.ceil(implicitWidth)
                    Layout.maximumWidth: Math.ceil(implicitWidth)

                    FontMetrics {
                        id: fontMetrics

                        font: subtitleLabel.font
                    }
                }
                Label {
                    textFormat: Text.PlainText
                    visible: bar.progressText.length > 0 && subtitleLabel.text.length > 0
                    text: "·"
                    font.pixelSize: Theme.fontBody
                    color: Theme.mutedForeground
                }
                Label {
                    textFormat: Text.PlainText
                    objectName: "headerProgressText"
                    visible: bar.progressText.length > 0
                    text: bar.progressText
                    font.pixelSize: Theme.fontBody
                    color: Theme.mutedForeground
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                    Layout.preferredWidth: Math.ceil(implicitWidth)
                    Layout.maximumWidth: Math.ceil(implicitWidth)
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
                    Layout.fillWidth: true
                    Layout.preferredWidth: Math.ceil(implicitWidth)
                    Layout.maximumWidth: Math.ceil(implicitWidth)
                }
                Item {
                    Layout.fillWidth: true
                }
            }
        }

        // Reserved: a running batch's progress.
        Row {
            id: batchSlot

            objectName: "batchProgressSlot"
            visible: children.length > 0
            spacing: Theme.space2
            Layout.alignment: Qt.AlignVCenter
        }
        // Reserved: the printers' and the print service's status chips.
        Row {
            id: printerSlot

            objectName: "printerStatusSlot"
            visible: children.length > 0
            spacing: Theme.space2
            Layout.alignment: Qt.AlignVCenter
        }

        RowLayout {
            id: controlRow

            spacing: Theme.space2
            Layout.alignment: Qt.AlignVCenter
        }
    }
}
