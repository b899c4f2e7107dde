import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tessaly
import Tessaly.Core

// One event's participants: search and print filter, cards with a print button and a mark once
// printed, the selected participant's badge in a side panel, the manual badge, the scan-to-print
// switch, the question before a reprint and the menu with the print history's export.
Item {
    id: screen

    readonly property bool scanning: AppStore.scanToPrint && AppStore.isOnline

    signal back()

    onBack: AppShell.backToEvents()

    ParticipantsViewModel {
        id: participants

        objectName: "participantsViewModel"
        onManualPrintDone: manualDialog.printEnded()
        onSelectionChanged: {
            if (!participants.hasSelection)
                grid.forceActiveFocus()
        }
    }

    Shortcut {
        sequences: [StandardKey.Cancel]
        enabled: participants.hasSelection
        onActivated: participants.clearSelection()
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        HeaderBar {
            objectName: "participantsHeader"
            title: AppShell.selectedEventName
            subtitle: Translator.t("participants.count", { count: participants.count })
            showBack: true
            Layout.fillWidth: true
            onBack: screen.back()

            OfflineMark {
                objectName: "offlineMark"
                visible: !AppStore.isOnline
            }
            AppButton {
                objectName: "settingsButton"
                kind: "ghost"
                iconName: "settings"
                accessibleName: Translator.t("common.settings")
                onClicked: AppShell.openSettings()
            }
            AppButton {
                id: moreButton

                objectName: "moreButton"
                kind: "ghost"
                iconName: "ellipsis-vertical"
                accessibleName: Translator.t("printHistory.menu")
                Accessible.role: Accessible.ButtonMenu
                onClicked: moreMenu.open()

                AppMenu {
                    id: moreMenu

                    objectName: "moreMenu"
                    y: moreButton.height + Theme.space1
                    x: moreButton.width - width

                    AppMenuItem {
                        objectName: "exportHistoryItem"
                        text: Translator.t("printHistory.export")
                        enabled: !participants.exporting
                        font.pixelSize: Theme.fontBody
                        onTriggered: participants.exportHistory()
                    }
                }
            }
            AppButton {
                objectName: "manualBadgeButton"
                kind: "outline"
                iconName: "plus"
                text: Translator.t("participants.manualBadge")
                onClicked: manualDialog.open()
            }
            // Disabled while offline; the wrapper keeps its tooltip reachable then.
            Item {
                implicitWidth: scanButton.implicitWidth
                implicitHeight: scanButton.implicitHeight

                AppButton {
                    id: scanButton

                    objectName: "scanToPrintButton"
                    anchors.fill: parent
                    kind: "outline"
                    iconName: "radio"
                    iconPulsing: AppStore.scanToPrint
                    highlighted: AppStore.scanToPrint
                    enabled: AppStore.isOnline
                    text: AppStore.scanToPrint ? Translator.t("participants.scanning")
                                               : Translator.t("participants.scanToPrint")
                    Accessible.description: scanTip.text
                    onClicked: AppStore.setScanToPrint(!AppStore.scanToPrint)
                }
                HoverHandler {
                    id: scanHover
                }
                AppToolTip {
                    id: scanTip

                    visible: scanHover.hovered
                    text: AppStore.isOnline ? Translator.t("participants.scanToPrintHint")
                                            : Translator.t("participants.scanOffline")
                }
            }
        }

        ColumnLayout {
            spacing: Theme.space4
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.leftMargin: Theme.space8
            Layout.rightMargin: Theme.space8
            Layout.topMargin: Theme.space6

            NoteBox {
                objectName: "participantsMessage"
                visible: participants.message.length > 0
                kind: "amber"
                text: participants.message
                Layout.fillWidth: true
            }

            // The scan-to-print banner, with the switch's pulsing mark.
            Rectangle {
                objectName: "scanBanner"
                visible: screen.scanning
                implicitHeight: bannerRow.implicitHeight + 2 * Theme.space3
                radius: Theme.radius
                color: Theme.blueBackground
                border.width: Theme.borderWidth
                border.color: Theme.blueBorder
                Layout.fillWidth: true
                Accessible.role: Accessible.StaticText
                Accessible.name: bannerText.text

                RowLayout {
                    id: bannerRow

                    anchors.fill: parent
                    anchors.margins: Theme.space3
                    spacing: Theme.space2

                    PulsingIcon {
                        name: "radio"
                        color: Theme.blueForeground
                        pulsing: screen.scanning
                        Layout.alignment: Qt.AlignTop
                        Layout.topMargin: 1
                    }
                    Label {
                        id: bannerText
                        textFormat: Text.PlainText

                        text: Translator.t("participants.scanningBanner")
                        color: Theme.blueForeground
                        font.pixelSize: Theme.fontBody
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                    }
                }
            }

            RowLayout {
                spacing: Theme.space4
                Layout.fillWidth: true

                SearchField {
                    objectName: "participantsSearch"
                    placeholderText: Translator.t("participants.searchPlaceholder")
                    text: participants.search
                    focus: true
                    Layout.fillWidth: true
                    onTextEdited: participants.search = text
                }
                PrintFilterBar {
                    objectName: "printFilter"
                    filter: participants.printFilter
                    allCount: participants.count
                    notPrintedCount: participants.notPrintedCount
                    printedCount: participants.printedCount
                    onChosen: filter => participants.printFilter = filter
                }
            }

            Spinner {
                objectName: "participantsLoading"
                visible: participants.loading
                size: Theme.loaderSize
                Layout.alignment: Qt.AlignHCenter | Qt.AlignTop
                Layout.topMargin: Theme.space12
            }

            GridView {
                id: grid

                readonly property int columns: Math.max(1, Math.floor(width / (Theme.participantCardMinWidth + Theme.space4)))

                objectName: "participantsList"
                visible: !participants.loading
                model: participants.participants
                reuseItems: true
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                // Each cell holds a card with half a gap on either side; the grid reaches that
                // half gap beyond the column, so the cards line up with the search field and
                // their focus rings and shadows aren't cut off.
                cellWidth: Math.max(Theme.participantCardMinWidth + Theme.space4, Math.floor(width / columns))
                cellHeight: Theme.participantCardHeight + Theme.space4
                topMargin: Theme.space1
                bottomMargin: Theme.space6
                keyNavigationEnabled: true
                activeFocusOnTab: true
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.leftMargin: -Theme.space2
                Layout.rightMargin: -Theme.space2
                ScrollBar.vertical: ScrollBar {}

                delegate: Item {
                    id: cell

                    required property int index
                    required property string name
                    required property string initials
                    required property string picture
                    required property string detail
                    required property int sourceRow
                    required property string participantId
                    required property int printCount
                    required property string lastPrintedAt

                    width: grid.cellWidth
                    height: grid.cellHeight

                    ParticipantCard {
                        x: Theme.space2
                        width: cell.width - Theme.space4
                        height: Theme.participantCardHeight
                        focus: cell.GridView.isCurrentItem
                        name: cell.name
                        initials: cell.initials
                        picture: cell.picture
                        detail: cell.detail
                        participantId: cell.participantId
                        // The language read here, so the mark follows a switch of it.
                        printedMark: cell.printCount > 0 && Translator.language.length > 0
                                     ? participants.printedMark(cell.lastPrintedAt, cell.printCount) : ""
                        selected: participants.selectedSourceRow === cell.sourceRow
                        onActivated: participants.select(cell.index)
                        onPrintRequested: participants.printRow(cell.index)
                    }
                }
            }
        }
    }

    // Made while a participant is selected, so a hidden panel renders no badge.
    Loader {
        anchors.fill: parent
        active: participants.hasSelection
        onLoaded: item.takeFocus()

        sourceComponent: BadgePreviewPanel {
            objectName: "badgePreviewPanel"
            participant: participants.selectedParticipant
            event: participants.event
            mainColor: participants.mainColor
            logo: participants.logo
            printedMark: participants.selectedPrintCount > 0 && Translator.language.length > 0
                         ? participants.printedMark(participants.selectedLastPrintedAt, participants.selectedPrintCount)
                         : ""
            onPrintRequested: participants.printSelected()
            onClosed: participants.clearSelection()
        }
    }

    ReprintDialog {
        parent: Overlay.overlay
        asked: participants.reprintAsked
        message: participants.reprintMessage
        onConfirmed: participants.confirmReprint()
        onCancelled: participants.cancelReprint()
    }

    ManualBadgeDialog {
        id: manualDialog

        parent: Overlay.overlay
        printing: participants.manualPrinting
        onPrintRequested: (firstName, lastName, position, organization) =>
            participants.printManual(firstName, lastName, position, organization)
    }
}
