import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tessaly
import Tessaly.Core

// The print service's state, the printers to print on and how several share the work.
ColumnLayout {
    // The screen's view model.
    property SettingsViewModel settings

    spacing: Theme.space6
    Layout.fillWidth: true

    // One printer of the list: a detected one, or a selected one that is gone (greyed, with a
    // "Not connected" tag). The whole row toggles it; the checkbox is named after it.
    component PrinterRow: ItemDelegate {
        id: row

        property string name
        property bool selected
        property bool orphan: false
        // The resolution it reports (0: none reported); shown for a detected printer only.
        property int dpi: 0

        signal toggle()

        objectName: "printer-" + name
        focusPolicy: Qt.NoFocus
        leftPadding: Theme.space3
        rightPadding: Theme.space3
        implicitHeight: Theme.controlHeight + Theme.space1
        Layout.fillWidth: true
        onClicked: toggle()
        background: Rectangle {
            radius: Theme.radius
            color: row.hovered ? Theme.window : Theme.transparent
        }
        // The box on the left, as in every checkbox row.
        contentItem: RowLayout {
            spacing: Theme.space2
            CheckboxRow {
                objectName: "printerCheck-" + row.name
                checked: row.selected
                Accessible.name: row.name
                Accessible.description: row.orphan ? Translator.t("settings.notConnected") : ""
                onToggled: row.toggle()
            }
            AppIcon {
                name: "printer"
                color: row.orphan ? Theme.mutedForeground : Theme.foreground
            }
            // A long name shows whole on hover.
            ElidedLabel {
                text: row.name
                font.pixelSize: Theme.fontBody
                color: row.orphan ? Theme.mutedForeground : Theme.foreground
                Layout.fillWidth: true
                Layout.maximumWidth: implicitWidth
            }
            Tag {
                objectName: "printerNotConnected-" + row.name
                visible: row.orphan
                kind: "amber"
                text: Translator.t("settings.notConnected")
            }
            Label {
                objectName: "printerDpi-" + row.name
                textFormat: Text.PlainText
                visible: !row.orphan
                text: row.dpi > 0 ? Translator.t("common.printerDpi", { dpi: row.dpi })
                                  : Translator.t("common.printerDpiUnknown")
                font.pixelSize: Theme.fontCaption
                color: Theme.mutedForeground
            }
            Item { Layout.fillWidth: true }
        }
    }


    // Status of the print service.
    RowLayout {
        spacing: Theme.space2
        Layout.fillWidth: true
        AppIcon {
            name: settings.connected ? "wifi" : "wifi-off"
            color: settings.connected ? Theme.success : Theme.mutedForeground
        }
        Label {
            textFormat: Text.PlainText
            objectName: "qzStatus"
            text: settings.connected ? Translator.t("settings.qzConnected")
                                     : Translator.t("settings.qzNotDetected")
            font.pixelSize: Theme.fontBody
            font.weight: Theme.weightMedium
            color: Theme.foreground
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        AppButton {
            objectName: "qzRetry"
            kind: "ghost"
            iconName: "refresh-cw"
            accessibleName: Translator.t("common.retry")
            enabled: !settings.checking
            busy: settings.checking
            onClicked: settings.retryCheck()
        }
    }

    // Printers.
    ColumnLayout {
        spacing: Theme.space2
        Layout.fillWidth: true
        SettingsFieldLabel { text: Translator.t("settings.printers") }
        SettingsHint { text: Translator.t("settings.printersHint") }
        NoteBox {
            kind: "blue"
            text: Translator.t("settings.sameNameWarning")
            Layout.fillWidth: true
        }
        Label {
            textFormat: Text.PlainText
            objectName: "noPrintersNote"
            visible: settings.noPrintersNoteShown
            text: Translator.t("settings.noPrinters")
            font.pixelSize: Theme.fontBody
            font.italic: true
            color: Theme.mutedForeground
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        Rectangle {
            objectName: "printerList"
            visible: !settings.noPrintersNoteShown
            radius: Theme.radius
            color: Theme.background
            border.width: Theme.borderWidth
            border.color: Theme.border
            implicitHeight: printerRows.implicitHeight + 2 * Theme.space1
            Layout.fillWidth: true

            ColumnLayout {
                id: printerRows

                anchors.fill: parent
                anchors.margins: Theme.space1
                spacing: 0

                Repeater {
                    model: settings.detectedPrinters

                    delegate: PrinterRow {
                        required property string modelData
                        name: modelData
                        dpi: settings.printerDpis[modelData] || 0
                        selected: settings.selectedPrinters.indexOf(modelData) >= 0
                        onToggle: settings.togglePrinter(modelData)
                    }
                }
                Repeater {
                    model: settings.orphanPrinters

                    delegate: PrinterRow {
                        required property string modelData
                        name: modelData
                        orphan: true
                        selected: true
                        onToggle: settings.togglePrinter(modelData)
                    }
                }
            }
        }
        NoteBox {
            objectName: "orphanNote"
            visible: settings.orphanPrinters.length > 0
            kind: "amber"
            text: settings.orphanPrinters.length === 1
                  ? Translator.t("settings.orphanSingle")
                  : Translator.t("settings.orphanMultiple", { count: settings.orphanPrinters.length })
            Layout.fillWidth: true
        }
        NoteBox {
            objectName: "noPrinterSelectedNote"
            visible: settings.noPrinterSelectedNoteShown
            kind: "blue"
            text: Translator.t("settings.noPrinterSelected")
            Layout.fillWidth: true
        }
    }

    // Strategy, only for more than one usable printer.
    ColumnLayout {
        objectName: "strategyBlock"
        visible: settings.strategyShown
        spacing: Theme.space2
        Layout.fillWidth: true
        SettingsFieldLabel { text: Translator.t("settings.strategy") }
        SettingsHint { text: Translator.t("settings.strategyHint") }
        Repeater {
            model: settings.strategyOptions

            delegate: AbstractButton {
                id: strategyCard

                required property var modelData
                readonly property bool chosen: settings.printerStrategy === modelData.value

                objectName: "strategy-" + modelData.value
                checkable: true
                checked: chosen
                focusPolicy: Qt.StrongFocus
                hoverEnabled: true
                padding: Theme.space3
                Layout.fillWidth: true
                Accessible.role: Accessible.RadioButton
                Accessible.name: Translator.t(modelData.titleKey)
                Accessible.description: Translator.t(modelData.descKey)
                onClicked: settings.chooseStrategy(modelData.value)

                // Marked as the chosen template is: the ring and its check.
                background: Rectangle {
                    radius: Theme.radius
                    color: Theme.background
                    border.width: strategyCard.chosen ? Theme.focusRingWidth : Theme.borderWidth
                    border.color: strategyCard.chosen ? Theme.ring
                                : strategyCard.hovered ? Theme.borderHover : Theme.border
                    FocusRing { visible: strategyCard.visualFocus }
                }
                contentItem: RowLayout {
                    spacing: Theme.space3
                    ColumnLayout {
                        spacing: 2
                        Layout.fillWidth: true
                        Label {
                            textFormat: Text.PlainText
                            text: Translator.t(strategyCard.modelData.titleKey)
                            font.pixelSize: Theme.fontBody
                            font.weight: Theme.weightMedium
                            color: Theme.foreground
                            elide: Text.ElideRight
                            Layout.fillWidth: true
                        }
                        Label {
                            textFormat: Text.PlainText
                            text: Translator.t(strategyCard.modelData.descKey)
                            font.pixelSize: Theme.fontCaption
                            color: Theme.mutedForeground
                            wrapMode: Text.Wrap
                            Layout.fillWidth: true
                        }
                    }
                    AppIcon {
                        visible: strategyCard.chosen
                        name: "circle-check"
                        color: Theme.ring
                        size: Theme.iconSizeLarge
                        Layout.alignment: Qt.AlignTop
                    }
                }
            }
        }
    }
}
