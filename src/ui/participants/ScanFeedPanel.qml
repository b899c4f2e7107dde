import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tessaly.Core

// The scans as they come while Auto-Print runs, newest first: the time, whose ticket it was (or
// "Ticket 5003 — no participant found") and where the badge stands, as its card says it, with a
// failed print's Retry. Above them: "47 printed on scan since 9:02". Slim, so the grid keeps the
// screen: the newest few rows; "Show all" lets the list grow a little and scroll.
Rectangle {
    id: panel

    // participants.scanFeed and participants.marks.
    property var feed
    property var marks
    property bool expanded: false
    readonly property int collapsedRows: 3
    readonly property int expandedRows: 8
    readonly property int rowHeight: Theme.scanFeedRowHeight

    signal retryRequested(int row)

    implicitHeight: column.implicitHeight + 2 * Theme.space2
    radius: Theme.radius
    color: Theme.background
    border.width: Theme.borderWidth
    border.color: Theme.border
    Accessible.role: Accessible.Grouping
    Accessible.name: Translator.t("participants.scanFeed")
    Accessible.ignored: !visible

    ColumnLayout {
        id: column

        anchors.fill: parent
        anchors.leftMargin: Theme.space3
        anchors.rightMargin: Theme.space3
        anchors.topMargin: Theme.space2
        anchors.bottomMargin: Theme.space2
        spacing: Theme.space1

        RowLayout {
            spacing: Theme.space2
            Layout.fillWidth: true

            Label {
                objectName: "scanFeedCount"
                textFormat: Text.PlainText
                text: panel.feed && panel.feed.since.length > 0 && Translator.language.length > 0
                      ? Translator.t("participants.scanFeedCount",
                                     { count: panel.feed.printed, time: panel.marks.timeText(panel.feed.since) })
                      : ""
                font.pixelSize: Theme.fontCaption
                font.weight: Theme.weightSemiBold
                color: Theme.foreground
                elide: Text.ElideRight
                Layout.fillWidth: true
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            TextLinkButton {
                objectName: "scanFeedToggle"
                visible: panel.feed && panel.feed.count > panel.collapsedRows
                text: panel.expanded ? Translator.t("participants.scanFeedLess")
                                     : Translator.t("participants.scanFeedMore", { count: panel.feed ? panel.feed.count : 0 })
                color: Theme.mutedForeground
                onClicked: panel.expanded = !panel.expanded
            }
        }

        // The rows keep their room from the start, so nothing below moves as scans come.
        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: (panel.expanded ? panel.expandedRows : panel.collapsedRows) * panel.rowHeight

            Label {
                objectName: "scanFeedWaiting"
                visible: !panel.feed || panel.feed.count === 0
                width: parent.width
                height: panel.rowHeight
                textFormat: Text.PlainText
                text: Translator.t("participants.scanFeedWaiting")
                font.pixelSize: Theme.fontCaption
                color: Theme.mutedForeground
                verticalAlignment: Text.AlignVCenter
            }

            ListView {
                id: list

                objectName: "scanFeedList"
                anchors.fill: parent
                model: panel.feed
                clip: true
                interactive: panel.expanded
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {
                    policy: panel.expanded && list.count > panel.expandedRows ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff
                }

                delegate: Item {
                    id: row

                    required property int index
                    required property string at
                    required property string name
                    required property string ticket
                    required property bool matched
                    required property int printState
                    required property string stateTime
                    required property int printCount
                    required property string printer
                    readonly property string who: matched ? name
                        : Translator.t("participants.scanFeedNoParticipant", { ticket: ticket })

                    objectName: "scanFeedRow"
                    width: ListView.view.width
                    height: panel.rowHeight
                    Accessible.role: Accessible.ListItem
                    Accessible.name: timeLabel.text + ", " + who + (stateLine.visible ? ", " + stateLine.spokenText : "")

                    RowLayout {
                        anchors.fill: parent
                        spacing: Theme.space3

                        Label {
                            id: timeLabel

                            textFormat: Text.PlainText
                            // The language read here, so the time follows a switch of it.
                            text: Translator.language.length > 0 ? panel.marks.timeText(row.at) : ""
                            font.pixelSize: Theme.fontCaption
                            color: Theme.mutedForeground
                            Accessible.ignored: true
                            Layout.preferredWidth: Theme.scanFeedTimeWidth
                        }
                        Label {
                            objectName: "scanFeedName"
                            textFormat: Text.PlainText
                            text: row.who
                            font.pixelSize: Theme.fontCaption
                            font.weight: row.matched ? Theme.weightMedium : Theme.weightRegular
                            color: row.matched ? Theme.foreground : Theme.amberForeground
                            elide: Text.ElideRight
                            Accessible.ignored: true
                            Layout.preferredWidth: Math.min(Math.round(row.width * 0.4), Theme.scanFeedNameWidth)
                        }
                        PrintStateLine {
                            id: stateLine

                            objectName: "scanFeedState"
                            visible: text.length > 0
                            text: row.printState > 0 && Translator.language.length > 0
                                  ? panel.marks.printMark(row.printState, row.stateTime, row.printCount, row.printer) : ""
                            look: panel.marks.look(row.printState)
                            subject: row.name
                            Layout.fillWidth: true
                            onRetryRequested: panel.retryRequested(row.index)
                        }
                        Item {
                            visible: !stateLine.visible
                            Layout.fillWidth: true
                        }
                    }
                }
            }
        }
    }
}
