import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tessaly.Core

// One event of the list: picture (or a calendar in its place), name, dates, location and a
// people mark; an event happening today has a "Today" tag and, when its list is cached, the
// day's progress. Click, Enter or Space opens it.
Card {
    id: card

    property string title
    property string dateText
    property string locationText
    property string imageSource
    property bool today: false
    // Badges printed of the cached participants; -1: not known.
    property int printedCount: -1
    property int participantCount: -1
    readonly property string progressText: participantCount >= 0
        ? Translator.t("events.printedOf", { printed: printedCount, total: participantCount }) : ""

    signal activated()

    objectName: "eventCard"
    hoverable: true
    padding: Theme.space6
    implicitHeight: Theme.eventCardHeight
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.Button
    Accessible.name: title
    Accessible.description: [today ? Translator.t("events.today") : "", progressText].filter(t => t.length > 0).join(", ")
    Accessible.onPressAction: card.activated()
    Keys.onReturnPressed: card.activated()
    Keys.onEnterPressed: card.activated()
    Keys.onSpacePressed: card.activated()

    FocusRing {
        visible: card.activeFocus && card.focusReason !== Qt.MouseFocusReason
        controlRadius: Theme.radiusLarge
        z: 1
    }

    MouseArea {
        anchors.fill: parent
        anchors.margins: -card.padding
        cursorShape: Qt.PointingHandCursor
        onClicked: card.activated()
    }

    RowLayout {
        anchors.fill: parent
        spacing: Theme.space4

        Item {
            Layout.preferredWidth: Theme.eventImageSize
            Layout.preferredHeight: Theme.eventImageSize

            Rectangle {
                anchors.fill: parent
                radius: Theme.radius
                color: Theme.mutedBackground
                visible: picture.status !== Image.Ready

                AppIcon {
                    anchors.centerIn: parent
                    name: "calendar"
                    size: Theme.iconSizeLarge
                    color: Theme.mutedForeground
                }
            }
            RoundedImage {
                id: picture

                anchors.fill: parent
                source: card.imageSource
                visible: status === Image.Ready
            }
        }

        ColumnLayout {
            spacing: 2
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter

            RowLayout {
                spacing: Theme.space2
                Layout.fillWidth: true

                // Cut with "…", whole in a tooltip on hover and on keyboard focus.
                ElidedLabel {
                    objectName: "eventName"
                    text: card.title
                    showWhole: card.activeFocus && card.focusReason !== Qt.MouseFocusReason
                    font.pixelSize: Theme.fontCardTitle
                    font.weight: Theme.weightSemiBold
                    color: Theme.foreground
                    Layout.fillWidth: true
                }
                Tag {
                    objectName: "eventToday"
                    visible: card.today
                    kind: "blue"
                    text: Translator.t("events.today")
                    // Whole; the name is cut instead.
                    Layout.minimumWidth: implicitWidth
                }
            }
            IconLine {
                visible: card.dateText.length > 0
                iconName: "calendar"
                text: card.dateText
                Layout.fillWidth: true
            }
            IconLine {
                visible: card.locationText.length > 0
                iconName: "map-pin"
                text: card.locationText
                Layout.fillWidth: true
            }
        }

        AppIcon {
            name: "users"
            visible: card.progressText.length === 0
            color: Theme.mutedForeground
            Layout.alignment: Qt.AlignVCenter
        }
        // The day's progress in place of the people mark: the figure over a slim line, so that
        // the dates and the place keep their room.
        ColumnLayout {
            visible: card.progressText.length > 0
            spacing: Theme.space1
            Layout.preferredWidth: Theme.eventProgressWidth
            Layout.alignment: Qt.AlignVCenter

            Label {
                objectName: "eventProgress"
                textFormat: Text.PlainText
                text: card.progressText
                wrapMode: Text.WordWrap
                horizontalAlignment: Text.AlignRight
                font.pixelSize: Theme.fontCaption
                font.weight: Theme.weightMedium
                color: Theme.foreground
                Layout.fillWidth: true
            }
            Rectangle {
                implicitHeight: Theme.headerProgressHeight
                radius: height / 2
                color: Theme.mutedBackground
                Layout.fillWidth: true
                Accessible.ignored: true

                Rectangle {
                    width: card.participantCount > 0
                        ? Math.round(parent.width * Math.min(1, card.printedCount / card.participantCount)) : 0
                    height: parent.height
                    radius: parent.radius
                    color: Theme.success
                }
            }
        }
    }
}
