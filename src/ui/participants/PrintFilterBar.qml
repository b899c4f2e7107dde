import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tessaly.Core

// Three buttons side by side that choose which participants the list shows: all, those
// without a print, those with one; each with its count, or without one while `countsKnown` is
// false (the list isn't in yet). `filter`: 0, 1 or 2.
RowLayout {
    id: bar

    property int filter: 0
    property int allCount: 0
    property int notPrintedCount: 0
    property int printedCount: 0
    property bool countsKnown: true

    signal chosen(int filter)

    spacing: Theme.space1
    Accessible.role: Accessible.Grouping
    Accessible.name: Translator.t("printHistory.filter")

    Repeater {
        model: [
            { key: "printHistory.filterAll", plainKey: "printHistory.filterAllPlain", count: bar.allCount,
              name: "filterAll" },
            { key: "printHistory.filterNotPrinted", plainKey: "printHistory.filterNotPrintedPlain",
              count: bar.notPrintedCount, name: "filterNotPrinted" },
            { key: "printHistory.filterPrinted", plainKey: "printHistory.filterPrintedPlain",
              count: bar.printedCount, name: "filterPrinted" }
        ]

        delegate: AppButton {
            id: chip

            required property int index
            required property var modelData

            // Room for a count of three digits from the start: the chips, and the search field
            // beside them, keep their width when the counts come in.
            Layout.minimumWidth: Math.ceil(reserved.advanceWidth) + leftPadding + rightPadding
            objectName: modelData.name
            kind: "ghost"
            highlighted: bar.filter === index
            font.weight: bar.filter === index ? Theme.weightSemiBold : Theme.weightMedium
            text: bar.countsKnown ? Translator.t(modelData.key, { count: modelData.count })
                                  : Translator.t(modelData.plainKey)
            checkable: false
            Accessible.checkable: true
            Accessible.checked: bar.filter === index
            onClicked: bar.chosen(index)

            TextMetrics {
                id: reserved

                font: chip.font
                text: Translator.t(chip.modelData.key, { count: 888 })
            }
        }
    }
}
