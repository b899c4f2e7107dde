import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tessaly.Core

// The tickets of a MissedScans offer, one checkbox each (participant, scan time and, for a badge
// already printed, its print state), ticked when it opens unless the badge counts as printed
// (tickets that join meanwhile too); "Select all / none" ticks every row or none; "Print selected
// (N)" prints the ticked ones. Cancel and the primary button sit at the bottom right. Closing it
// leaves the offer standing.
Popup {
    id: dialog

    // The view model's MissedScans.
    property var offer
    // Ticked state per row of `offer.scans`.
    property var ticked: []
    readonly property int tickedCount: ticked.filter(on => on).length

    objectName: "missedScansDialog"
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    anchors.centerIn: Overlay.overlay
    width: Math.min(Theme.reprintDialogWidth, parent ? parent.width - 2 * Theme.space8 : Theme.reprintDialogWidth)
    padding: Theme.space6

    // A badge already printed is not printed again unless ticked.
    function initialTicks(scans) {
        return scans.map(scan => !scan.printed)
    }

    onAboutToShow: ticked = offer ? initialTicks(offer.scans) : []

    Connections {
        target: dialog.offer
        // Answered elsewhere: the list has nothing left to choose from. Tickets scanned while it
        // is open join at its end, ticked as they would be at opening.
        function onChanged() {
            if (!dialog.offer.offered) {
                dialog.close()
                return
            }
            if (dialog.opened && dialog.ticked.length < dialog.offer.count)
                dialog.ticked = dialog.ticked.concat(
                    dialog.initialTicks(dialog.offer.scans.slice(dialog.ticked.length)))
        }
    }

    Overlay.modal: Rectangle {
        color: Theme.dialogScrim
    }

    background: CardBackground {
        radius: Theme.radiusLarge
    }

    contentItem: ColumnLayout {
        spacing: Theme.space4

        Label {
            textFormat: Text.PlainText
            objectName: "missedScansTitle"
            text: dialog.offer ? dialog.offer.listTitle : ""
            font.pixelSize: Theme.dialogTitleSize
            font.weight: Theme.weightSemiBold
            color: Theme.foreground
            wrapMode: Text.Wrap
            Layout.fillWidth: true
            Accessible.role: Accessible.Heading
        }
        // Ticks every row, or none when all are ticked; partly checked while some are.
        CheckboxRow {
            id: selectAll

            readonly property int ticks: dialog.tickedCount === 0 ? Qt.Unchecked
                                       : dialog.tickedCount === dialog.ticked.length ? Qt.Checked : Qt.PartiallyChecked

            objectName: "missedScansSelectAll"
            text: Translator.t("participants.selectAllNone")
            tristate: true
            checkState: ticks
            nextCheckState: function() {
                return dialog.tickedCount === dialog.ticked.length ? Qt.Unchecked : Qt.Checked
            }
            // Not onToggled: from partly checked to checked, `checked` stays true.
            onClicked: {
                const all = checkState === Qt.Checked
                dialog.ticked = dialog.ticked.map(() => all)
                // A click set the state itself: it follows the rows again.
                checkState = Qt.binding(() => selectAll.ticks)
            }
            Layout.fillWidth: true
        }
        ScrollView {
            clip: true
            contentWidth: availableWidth
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(rows.implicitHeight, Theme.missedScansListHeight)
            // A list cut off at the dialog's height shows its bar at once, so the rest is found.
            ScrollBar.vertical.policy: rows.implicitHeight > Theme.missedScansListHeight ? ScrollBar.AlwaysOn
                                                                                         : ScrollBar.AsNeeded

            ColumnLayout {
                id: rows

                width: parent.width
                spacing: Theme.space1

                Repeater {
                    model: dialog.offer ? dialog.offer.scans : []

                    CheckboxRow {
                        required property var modelData
                        required property int index

                        objectName: "missedScan" + index
                        text: modelData.name
                        description: modelData.mark.length > 0 ? modelData.time + " · " + modelData.mark
                                                               : modelData.time
                        checked: dialog.ticked[index] === true
                        onToggled: {
                            const next = dialog.ticked.slice()
                            next[index] = checked
                            dialog.ticked = next
                        }
                        Layout.fillWidth: true
                    }
                }
            }
        }
        RowLayout {
            spacing: Theme.space2
            Layout.fillWidth: true
            Layout.topMargin: Theme.space2

            Item {
                Layout.fillWidth: true
            }
            AppButton {
                objectName: "missedScansClose"
                kind: "outline"
                text: Translator.t("common.cancel")
                onClicked: dialog.close()
            }
            AppButton {
                objectName: "missedScansPrintSelected"
                kind: "primary"
                iconName: "printer"
                enabled: dialog.tickedCount > 0
                text: Translator.t("participants.printSelectedScans", { count: dialog.tickedCount })
                onClicked: {
                    const chosen = []
                    dialog.ticked.forEach((on, row) => { if (on) chosen.push(row) })
                    dialog.close()
                    dialog.offer.printRows(chosen)
                }
            }
        }
    }
}
