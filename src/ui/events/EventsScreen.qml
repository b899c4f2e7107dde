import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tessaly
import Tessaly.Core

// The organiser's events, upcoming or past, as cards; a click opens an event's participants.
Item {
    id: screen

    EventsViewModel {
        id: events

        objectName: "eventsViewModel"
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        HeaderBar {
            objectName: "eventsHeader"
            title: Translator.t("events.title")
            subtitle: Translator.t("events.subtitle")
            Layout.fillWidth: true

            LanguageSwitcher {
                compact: true
            }
            // One width in either mode: the language switcher beside it stays.
            SteadyButton {
                objectName: "modeButton"
                kind: "outline"
                iconName: "calendar"
                highlighted: events.pastMode
                labels: [Translator.t("events.showPast"), Translator.t("events.showUpcoming")]
                label: events.pastMode ? labels[1] : labels[0]
                onClicked: events.togglePastMode()
            }
            AppButton {
                objectName: "settingsButton"
                kind: "ghost"
                iconName: "settings"
                accessibleName: Translator.t("common.settings")
                onClicked: AppShell.openSettings()
            }
            AppButton {
                objectName: "logoutButton"
                kind: "ghost"
                iconName: "log-out"
                accessibleName: Translator.t("common.logout")
                onClicked: AppShell.logout()
            }
        }

        ScreenBanners {
            id: banners

            listTime: events.listTime
            Layout.fillWidth: true
            Layout.leftMargin: Theme.space8
            Layout.rightMargin: Theme.space8
            Layout.topMargin: Theme.space6
            onRetry: events.reload()
        }

        Spinner {
            objectName: "eventsLoading"
            visible: events.loading
            size: Theme.loaderSize
            Layout.alignment: Qt.AlignCenter
            Layout.fillHeight: true
        }

        Flickable {
            id: list

            objectName: "eventsList"
            visible: !events.loading
            clip: true
            contentWidth: width
            contentHeight: body.implicitHeight + 2 * Theme.space8
            boundsBehavior: Flickable.StopAtBounds
            Layout.fillWidth: true
            Layout.fillHeight: true
            ScrollBar.vertical: ScrollBar {}

            // The other list starts at its top.
            Connections {
                target: events
                function onPastModeChanged() { list.contentY = 0 }
            }

            ColumnLayout {
                id: body

                readonly property int columns: Math.max(1, Math.floor((width + Theme.space4) / (Theme.eventCardMinWidth + Theme.space4)))

                x: Theme.space8
                // Under the banners at the gap between the body's parts.
                y: banners.visible ? Theme.space4 : Theme.space6
                width: list.width - 2 * Theme.space8
                spacing: Theme.space4

                // The offline banner says it already when the list is the cached copy for want
                // of a connection.
                NoteBox {
                    objectName: "eventsMessage"
                    visible: events.message.length > 0
                             && !(banners.offline && events.message === Translator.t("events.offlineCached"))
                    kind: "amber"
                    text: events.message
                    Layout.fillWidth: true
                }

                // The empty state: what is missing, and the way to the other list.
                ColumnLayout {
                    objectName: "noEvents"
                    visible: events.count === 0
                    spacing: Theme.space3
                    Layout.alignment: Qt.AlignHCenter
                    Layout.maximumWidth: Theme.messageMaxWidth
                    Layout.topMargin: Theme.space12

                    Rectangle {
                        implicitWidth: Theme.stepIconSize
                        implicitHeight: Theme.stepIconSize
                        radius: width / 2
                        color: Theme.mutedBackground
                        Layout.alignment: Qt.AlignHCenter

                        AppIcon {
                            anchors.centerIn: parent
                            name: "calendar"
                            size: Theme.iconSizeLarge + Theme.space1
                            color: Theme.mutedForeground
                        }
                    }
                    Label {
                        textFormat: Text.PlainText
                        objectName: "noEventsTitle"
                        text: Translator.t("events.noEvents")
                        color: Theme.foreground
                        font.pixelSize: Theme.fontCardTitle
                        font.weight: Theme.weightSemiBold
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                    }
                    Label {
                        textFormat: Text.PlainText
                        text: events.pastMode ? Translator.t("events.noPastEvents") : Translator.t("events.noUpcomingEvents")
                        color: Theme.mutedForeground
                        font.pixelSize: Theme.fontBody
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                    }
                    AppButton {
                        objectName: "emptyModeButton"
                        kind: "outline"
                        iconName: "calendar"
                        text: events.pastMode ? Translator.t("events.showUpcoming") : Translator.t("events.showPast")
                        Layout.alignment: Qt.AlignHCenter
                        Layout.topMargin: Theme.space1
                        onClicked: events.togglePastMode()
                    }
                }

                GridLayout {
                    columns: body.columns
                    columnSpacing: Theme.space4
                    rowSpacing: Theme.space4
                    Layout.fillWidth: true

                    Repeater {
                        model: events.events

                        EventCard {
                            required property int index
                            required property string name
                            required property string dates
                            required property string location
                            required property string image
                            // The card's own properties, filled from the roles of the same name.
                            required today
                            required printedCount
                            required participantCount

                            title: name
                            dateText: dates
                            locationText: location
                            imageSource: image
                            Layout.fillWidth: true
                            Layout.preferredWidth: Theme.eventCardMinWidth
                            onActivated: events.open(index)
                        }
                    }
                }

                RowLayout {
                    visible: events.count > 0 || events.total > 0
                    spacing: Theme.space4
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: Theme.space4

                    Label {
                        textFormat: Text.PlainText
                        objectName: "eventsCount"
                        text: Translator.t("events.count", { count: events.count, total: events.total })
                        color: Theme.mutedForeground
                        font.pixelSize: Theme.fontBody
                    }
                    AppButton {
                        objectName: "loadMoreButton"
                        visible: events.canLoadMore
                        kind: "outline"
                        busy: events.loadingMore
                        enabled: !events.loadingMore
                        text: events.loadingMore ? Translator.t("common.loading") : Translator.t("events.loadMore")
                        onClicked: events.loadMore()
                    }
                }
            }
        }
    }
}
