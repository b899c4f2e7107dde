import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tessaly
import Tessaly.Core

// Step 3: choose printers.
ColumnLayout {
    // The wizard's view model.
    property OnboardingViewModel wizard

    objectName: "stepThree"
    spacing: Theme.space4

    PrinterSetupStep {
        id: printers

        objectName: "printerSetupStep"
        onDone: wizard.printersDone()
    }

    WizardStepHeader {
        iconName: "printer"
        overline: Translator.t("onboarding.step3Subtitle")
        title: Translator.t("onboarding.step3Title")
        description: Translator.t("onboarding.step3Desc")
        Layout.bottomMargin: Theme.space2
    }
    RowLayout {
        objectName: "loadingPrinters"
        visible: printers.loading
        spacing: Theme.space2
        Layout.alignment: Qt.AlignHCenter
        Spinner {}
        Label {
            textFormat: Text.PlainText
            text: Translator.t("onboarding.loadingPrinters")
            font.pixelSize: Theme.fontBody
            color: Theme.mutedForeground
        }
    }
    Rectangle {
        objectName: "noPrintersBox"
        visible: !printers.loading && printers.detectedPrinters.length === 0
        radius: Theme.radius
        color: Theme.background
        border.width: Theme.borderWidth
        border.color: Theme.border
        implicitHeight: noPrintersColumn.implicitHeight + 2 * Theme.space6
        Layout.fillWidth: true

        ColumnLayout {
            id: noPrintersColumn

            anchors.fill: parent
            anchors.margins: Theme.space6
            spacing: Theme.space4
            Label {
                textFormat: Text.PlainText
                text: Translator.t("onboarding.noPrinters")
                font.pixelSize: Theme.fontBody
                color: Theme.mutedForeground
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            AppButton {
                objectName: "retryPrintersButton"
                kind: "outline"
                iconName: "refresh-cw"
                text: Translator.t("common.retry")
                Layout.alignment: Qt.AlignHCenter
                onClicked: printers.retry()
            }
        }
    }
    NoteBox {
        visible: !printers.loading && printers.detectedPrinters.length > 0
        kind: "blue"
        text: Translator.t("onboarding.sameNameWarning")
        Layout.fillWidth: true
    }
    Repeater {
        // The detected printers, then selected ones that are not connected.
        model: printers.loading ? [] : printers.detectedPrinters.concat(
            printers.selection.filter(name => printers.detectedPrinters.indexOf(name) < 0))

        // A row that toggles: a checkbox on the left, the accent border when chosen,
        // and the order in which several chosen printers take turns.
        delegate: AbstractButton {
            id: printerButton

            required property string modelData
            readonly property int order: printers.selection.indexOf(modelData)
            readonly property bool selected: order >= 0
            readonly property bool orphan: printers.detectedPrinters.indexOf(modelData) < 0

            objectName: "printerButton-" + modelData
            text: modelData
            checkable: true
            checked: selected
            hoverEnabled: true
            focusPolicy: Qt.StrongFocus
            leftPadding: Theme.space4
            rightPadding: Theme.space4
            implicitHeight: Theme.controlHeight + Theme.space3
            Layout.fillWidth: true
            Accessible.role: Accessible.CheckBox
            Accessible.name: modelData
            Accessible.description: orphan ? Translator.t("settings.notConnected") : ""
            onClicked: printers.toggle(modelData)

            background: Rectangle {
                radius: Theme.radius
                color: printerButton.hovered && !printerButton.selected ? Theme.window : Theme.background
                border.width: printerButton.selected ? Theme.focusRingWidth : Theme.borderWidth
                border.color: printerButton.selected ? Theme.ring
                            : printerButton.hovered ? Theme.borderHover : Theme.border
                FocusRing { visible: printerButton.visualFocus }
            }
            contentItem: RowLayout {
                spacing: Theme.space3
                Rectangle {
                    implicitWidth: Theme.checkboxSize
                    implicitHeight: Theme.checkboxSize
                    radius: Theme.space1
                    color: printerButton.selected ? Theme.primary : Theme.background
                    border.width: Theme.borderWidth
                    border.color: printerButton.selected ? Theme.primary : Theme.checkboxBorder
                    AppIcon {
                        anchors.centerIn: parent
                        visible: printerButton.selected
                        name: "check"
                        size: Theme.checkboxSize - Theme.space1
                        color: Theme.primaryForeground
                    }
                }
                AppIcon {
                    name: "printer"
                    color: printerButton.selected ? Theme.foreground : Theme.mutedForeground
                }
                Label {
                    id: printerName

                    textFormat: Text.PlainText
                    text: printerButton.modelData
                    font.pixelSize: Theme.fontBody
                    font.weight: Theme.weightMedium
                    color: Theme.foreground
                    elide: Text.ElideRight
                    Layout.fillWidth: true

                    AppToolTip {
                        shown: printerName.truncated && printerButton.hovered
                        text: printerButton.modelData
                    }
                }
                Tag {
                    objectName: "printerNotConnected-" + printerButton.modelData
                    visible: printerButton.orphan
                    kind: "amber"
                    text: Translator.t("settings.notConnected")
                }
                Label {
                    readonly property int dpi: printers.printerDpis[printerButton.modelData] || 0

                    visible: !printerButton.orphan

                    objectName: "printerDpi-" + printerButton.modelData
                    textFormat: Text.PlainText
                    text: dpi > 0 ? Translator.t("common.printerDpi", { dpi: dpi })
                                  : Translator.t("common.printerDpiUnknown")
                    font.pixelSize: Theme.fontCaption
                    color: Theme.mutedForeground
                }
                // The turn of a chosen printer when several take turns.
                Rectangle {
                    objectName: "printerOrder"
                    visible: printerButton.selected && printers.selection.length > 1
                    implicitWidth: Theme.stepNumberSize
                    implicitHeight: Theme.stepNumberSize
                    radius: width / 2
                    color: Theme.primary
                    Label {
                        textFormat: Text.PlainText
                        anchors.centerIn: parent
                        text: printerButton.order + 1
                        font.pixelSize: Theme.fontCaption
                        font.weight: Theme.weightSemiBold
                        color: Theme.primaryForeground
                    }
                }
            }
        }
    }
    AppButton {
        objectName: "finishButton"
        kind: "primary"
        text: printers.selection.length > 0 ? Translator.t("onboarding.saveFinish") : Translator.t("onboarding.finish")
        enabled: printers.finishEnabled && !wizard.completing
        Layout.fillWidth: true
        Layout.topMargin: Theme.space2
        onClicked: printers.saveAndFinish()
    }
    Label {
        textFormat: Text.PlainText
        objectName: "finishHint"
        visible: !printers.finishEnabled
        text: Translator.t("onboarding.choosePrinter")
        font.pixelSize: Theme.fontCaption
        color: Theme.mutedForeground
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }
    WizardTextButton {
        objectName: "skipPrintersButton"
        text: Translator.t("onboarding.skipPrinters")
        enabled: !wizard.completing
        onClicked: printers.skip()
    }
}
