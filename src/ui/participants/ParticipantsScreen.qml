import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tessaly
import Tessaly.Core

// One event's participants: search and print filter, cards with a print button and a mark once
// printed, the selected participant's badge in a side panel, the manual badge, the scan-to-print
// switch, the question before a reprint and the menu with the print history's export.
//
// Nothing moves while the list loads: placeholder cards hold the grid's place until a list is in
// (the cached copy shows at once, with "Refreshing…" beside the count), and the counts stay empty
// until then. The content is capped at the style's maximum width, centred.
Item {
    id: screen

    readonly property bool scanning: AppStore.scanToPrint && AppStore.isOnline

    signal back()

    onBack: AppShell.backToEvents()

    ParticipantsViewModel {
        id: participants

        objectName: "participantsViewModel"
        // A new search or filter starts at the top; a print keeps the list where it is.
        onSearchChanged: grid.positionViewAtBeginning()
        onPrintFilterChanged: grid.positionViewAtBeginning()
        onSelectionChanged: {
            if (!participants.hasSelection)
                grid.forceActiveFocus()
        }
        onHighlightChanged: {
            if (participants.highlightedRow >= 0)
                grid.positionViewAtIndex(participants.highlightedRow, GridView.Contain)
        }
    }

    Connections {
        target: participants.manualBadge

        function onPrintDone(printId) {
            manualDialog.printEnded(printId)
        }
    }

    Shortcut {
        sequences: [StandardKey.Cancel]
        enabled: participants.hasSelection
        onActivated: participants.clearSelection()
    }

    // Keys nothing on the screen took. Escape closes the topmost thing still open (dialogs take
    // it themselves first): the panel, then the search and its highlight. A printable character
    // typed with the keyboard anywhere else (a card, the grid, a header button) goes to the
    // search, as if typed there; not while the preview panel covers the screen.
    Keys.onEscapePressed: event => event.accepted = participants.closeTopmost()
    Keys.onPressed: event => {
        const plain = !(event.modifiers & (Qt.ControlModifier | Qt.AltModifier | Qt.MetaModifier))
        const printable = event.text.length > 0 && event.text.charCodeAt(0) >= 0x20 && event.text !== "\u007f"
        if (plain && printable && !participants.hasSelection && !searchField.activeFocus) {
            searchField.typeIn(event.text)
            event.accepted = true
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        HeaderBar {
            id: header

            // The buttons with their labels; below this room they go icon-only (the preview
            // panel open on a narrow window).
            readonly property real labelledWidth: settingsButton.implicitWidth + moreButton.implicitWidth
                + manualButton.labelledWidth + scanSwitch.labelledWidth + 3 * Theme.space2
            readonly property bool compact: controlsRoom < labelledWidth

            objectName: "participantsHeader"
            title: AppShell.selectedEventName
            subtitle: participants.hasList ? Translator.t("participants.count", { count: participants.count }) : ""
            reserveSubtitle: true
            note: participants.refreshing ? Translator.t("participants.refreshing") : ""
            progressText: participants.hasList && participants.count > 0
                          ? Translator.t("participants.printedProgress",
                                         { printed: participants.printedCount, count: participants.count })
                          : ""
            progress: participants.hasList && participants.count > 0
                      ? participants.printedCount / participants.count : -1
            showBack: true
            // In line with the body's capped width, and clear of the preview panel.
            maxContentWidth: Theme.contentMaxWidth - 2 * Theme.space8
            rightInset: participants.hasSelection ? Theme.previewPanelWidth : 0
            Layout.fillWidth: true
            onBack: screen.back()

            AppButton {
                id: settingsButton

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
                        enabled: !participants.historyExport.exporting
                        font.pixelSize: Theme.fontBody
                        onTriggered: participants.historyExport.run()
                    }
                }
            }
            SteadyButton {
                id: manualButton

                objectName: "manualBadgeButton"
                kind: "outline"
                iconName: "plus"
                label: Translator.t("participants.manualBadge")
                labels: [label]
                compact: header.compact
                onClicked: manualDialog.open()
            }
            ScanToPrintSwitch {
                id: scanSwitch

                compact: header.compact
            }
        }

        ColumnLayout {
            objectName: "participantsBody"
            spacing: Theme.space4
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.maximumWidth: Theme.contentMaxWidth - 2 * Theme.space8
            Layout.alignment: Qt.AlignHCenter
            Layout.leftMargin: Theme.space8
            Layout.rightMargin: Theme.space8
            Layout.topMargin: Theme.space6

            ScreenBanners {
                id: banners

                listTime: participants.listTime
                Layout.fillWidth: true
                onRetry: participants.reload()
            }

            // The offline banner says it already when the list is the cached copy for want of
            // a connection.
            NoteBox {
                objectName: "participantsMessage"
                visible: participants.message.length > 0
                         && !(banners.offline && participants.message === Translator.t("events.offlineCached"))
                kind: "amber"
                text: participants.message
                Layout.fillWidth: true
            }

            // Tickets scanned while Tessaly was down with Auto-Print on: printed only when asked.
            MissedScansOffer {
                offer: participants.missedScans
                Layout.fillWidth: true
                onListRequested: missedScansDialog.open()
            }

            // Auto-Print on: the switch's pulsing mark and a Stop, the same as the switch.
            Banner {
                objectName: "scanBanner"
                visible: screen.scanning
                kind: "info"
                iconName: "radio"
                iconPulsing: screen.scanning
                text: Translator.t("participants.scanningBanner")
                Layout.fillWidth: true

                AppButton {
                    objectName: "scanStopButton"
                    kind: "outline"
                    text: Translator.t("participants.stopScanning")
                    onClicked: AppStore.setScanToPrint(false)
                }
            }

            // The scans as they come while Auto-Print runs.
            ScanFeedPanel {
                objectName: "scanFeedPanel"
                visible: screen.scanning
                feed: participants.scanFeed
                marks: participants.marks
                Layout.fillWidth: true
                onRetryRequested: row => participants.printScanRow(row)
            }

            RowLayout {
                spacing: Theme.space4
                Layout.fillWidth: true

                SearchField {
                    id: searchField

                    objectName: "participantsSearch"
                    placeholderText: Translator.t("participants.searchPlaceholder")
                    clearName: Translator.t("participants.clearSearch")
                    text: participants.search
                    focus: true
                    Layout.fillWidth: true
                    // Read with the field: what Enter does now.
                    Accessible.description: participants.keyHint
                    onTextEdited: participants.search = text
                    // Up and Down move the highlight over the cards; Enter prints the highlighted
                    // one (a single match is highlighted at once), without one it does nothing.
                    Keys.onUpPressed: participants.moveHighlight(-1)
                    Keys.onDownPressed: participants.moveHighlight(1)
                    onAccepted: participants.printHighlighted()
                }
                PrintFilterBar {
                    objectName: "printFilter"
                    countsKnown: participants.hasList
                    filter: participants.printFilter
                    allCount: participants.count
                    notPrintedCount: participants.notPrintedCount
                    printedCount: participants.printedCount
                    onChosen: filter => participants.printFilter = filter
                }
            }

            // Under the search: what Enter does, and how many of the loaded participants the
            // search shows ("4 of 120"). Its line is kept when empty, so the grid never moves.
            Item {
                implicitHeight: keyHint.implicitHeight
                Layout.fillWidth: true
                Layout.topMargin: -Theme.space2

                Label {
                    id: keyHint

                    objectName: "searchKeyHint"
                    width: Math.max(0, searchField.width - matchCount.width - Theme.space4)
                    textFormat: Text.PlainText
                    text: participants.keyHint
                    elide: Text.ElideRight
                    color: Theme.mutedForeground
                    font.pixelSize: Theme.fontCaption
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    Accessible.ignored: text.length === 0
                }
                Label {
                    id: matchCount

                    objectName: "searchMatchCount"
                    x: searchField.width - width
                    textFormat: Text.PlainText
                    text: participants.hasList && searchField.text.trim().length > 0
                          ? Translator.t("participants.matchCount", { shown: participants.participants.rows,
                                                                       count: participants.count })
                          : ""
                    color: Theme.mutedForeground
                    font.pixelSize: Theme.fontCaption
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    Accessible.ignored: text.length === 0
                }
            }

            // The grid and what stands in its place: placeholders while no list is in, a word
            // when it shows nobody. All in one box, so nothing around it moves.
            Item {
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.topMargin: -Theme.space2

                SkeletonGrid {
                    objectName: "participantsLoading"
                    visible: !participants.hasList
                    anchors.fill: parent
                    anchors.topMargin: grid.topMargin
                    columns: grid.columns
                }

                ListEmptyState {
                    objectName: "participantsEmpty"
                    visible: participants.hasList && participants.participants.rows === 0
                    anchors.horizontalCenter: parent.horizontalCenter
                    y: Theme.space12
                    iconName: participants.count === 0 ? "users"
                            : searchField.text.trim().length > 0 ? "search" : "printer"
                    text: participants.count === 0 ? Translator.t("participants.empty")
                        : searchField.text.trim().length > 0
                          ? Translator.t("participants.noMatch", { search: searchField.text.trim() })
                        : participants.printFilter === 1 ? Translator.t("printHistory.noneNotPrinted")
                        : Translator.t("printHistory.nonePrinted")
                    actionText: participants.count > 0 && searchField.text.trim().length > 0
                                ? Translator.t("participants.noMatchManual") : ""
                    actionObjectName: "noMatchManualButton"
                    onAction: {
                        // The first word as first name, the rest as last name.
                        const words = searchField.text.trim().split(/\s+/)
                        manualDialog.openWith(words[0], words.slice(1).join(" "))
                    }
                }

                GridView {
                    id: grid

                    readonly property int columns: Math.max(1, Math.floor(width / (Theme.participantCardMinWidth + Theme.space4)))

                    objectName: "participantsList"
                    visible: participants.hasList
                    anchors.fill: parent
                    anchors.leftMargin: -Theme.space2
                    anchors.rightMargin: -Theme.space2
                    model: participants.participants
                    reuseItems: true
                    // Only the cards in sight: a search or filter updates every card made, and
                    // cards come from the reuse pool quickly enough while scrolling.
                    cacheBuffer: 0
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
                    ScrollBar.vertical: ScrollBar {}

                    // A search or filter that replaced the rows shows its first matches.
                    Connections {
                        target: participants.participants
                        function onRowsReplaced() { grid.positionViewAtBeginning() }
                    }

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
                        required property string lastPrinter
                        required property int printState
                        required property bool printing
                        required property bool marked

                        // The grid keeps cells it no longer shows for reuse (those of rows a search
                        // took away, and those scrolled out of sight), with the names they had.
                        // Their cards are hidden meanwhile, and every part of a card hidden leaves
                        // the accessibility tree (each is ignored while not visible) and the
                        // keyboard's reach; they come back with their new contents.
                        // The grid's own pooled and reused signals can't tell: Qt 6.4's GridView
                        // emits neither, and a removed row's cell is pooled without them; the
                        // cell's index (none once its row is gone) and place do. The card holding
                        // the keyboard focus stays while the grid has it, in sight or not.
                        readonly property bool inSight: index >= 0
                            && (GridView.isCurrentItem && grid.activeFocus
                                || y + Theme.participantCardHeight > grid.contentY && y < grid.contentY + grid.height)

                        width: grid.cellWidth
                        height: grid.cellHeight

                        ParticipantCard {
                            visible: cell.inSight
                            x: Theme.space2
                            width: cell.width - Theme.space4
                            height: Theme.participantCardHeight
                            focus: cell.GridView.isCurrentItem && cell.inSight
                            name: cell.name
                            initials: cell.initials
                            picture: cell.picture
                            detail: cell.detail
                            participantId: cell.participantId
                            // The language read here, so the line follows a switch of it.
                            printedMark: cell.printState > 0 && Translator.language.length > 0
                                         ? participants.marks.printMark(cell.printState, cell.lastPrintedAt,
                                                                        cell.printCount, cell.lastPrinter) : ""
                            printLook: participants.marks.look(cell.printState)
                            printing: cell.printing
                            selected: cell.marked
                            highlighted: participants.highlightedRow === cell.index
                            onActivated: participants.select(cell.index)
                            onPrintRequested: participants.printRow(cell.index)
                        }
                    }
                }
            }
        }
    }

    // Made while a participant is selected, so a hidden panel renders no badge.
    Loader {
        anchors.fill: parent
        active: participants.hasSelection
        // A panel or dialog that opens closes the tooltip shown (it would float over it).
        onLoaded: {
            ToolTips.closeAll()
            item.takeFocus()
        }

        sourceComponent: BadgePreviewPanel {
            objectName: "badgePreviewPanel"
            participant: participants.selectedParticipant
            event: participants.event
            mainColor: participants.mainColor
            logo: participants.logo
            printedMark: participants.selectedPrintMark
            printLook: participants.marks.look(participants.selectedPrintState)
            printing: participants.selectedPrinting
            onPrintRequested: participants.printSelected()
            onClosed: participants.clearSelection()
        }
    }

    ReprintDialog {
        parent: Overlay.overlay
        asked: participants.reprint.asked
        onAboutToShow: ToolTips.closeAll()
        message: participants.reprint.message
        onConfirmed: participants.reprint.confirm()
        onCancelled: participants.reprint.cancel()
    }

    MissedScansDialog {
        id: missedScansDialog

        parent: Overlay.overlay
        offer: participants.missedScans
        onAboutToShow: ToolTips.closeAll()
    }

    ManualBadgeDialog {
        id: manualDialog

        parent: Overlay.overlay
        onAboutToShow: ToolTips.closeAll()
        startPrint: (firstName, lastName, position, organization) =>
            participants.manualBadge.print(firstName, lastName, position, organization)
    }
}
