import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tessaly
import Tessaly.Core

// The first-run wizard: install the print service, trust the certificate and test the
// connection, choose printers. Each step is one centred column; every way out completes the
// onboarding, which makes the shell move on. There is no way back to an earlier step.
Item {
    id: screen

    // The step the wizard starts at (the shell gives none).
    property int startStep: 1

    component StepHeader: ColumnLayout {
        id: header

        property string iconName
        property string overline
        property string title
        property string description

        spacing: Theme.space2
        Layout.fillWidth: true

        Rectangle {
            implicitWidth: Theme.stepIconSize
            implicitHeight: Theme.stepIconSize
            radius: width / 2
            color: Theme.mutedBackground
            Layout.alignment: Qt.AlignHCenter
            Layout.bottomMargin: Theme.space2
            AppIcon {
                anchors.centerIn: parent
                name: header.iconName
                size: Theme.iconSizeLarge + Theme.space1
            }
        }
        Label {
            textFormat: Text.PlainText
            text: header.overline
            font.pixelSize: Theme.fontCaption
            font.weight: Theme.weightMedium
            font.capitalization: Font.AllUppercase
            color: Theme.mutedForeground
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        Label {
            textFormat: Text.PlainText
            objectName: "stepTitle"
            text: header.title
            font.pixelSize: Theme.fontLoginTitle
            font.weight: Theme.weightSemiBold
            color: Theme.foreground
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            Layout.fillWidth: true
            Accessible.role: Accessible.Heading
        }
        Label {
            textFormat: Text.PlainText
            text: header.description
            font.pixelSize: Theme.fontBody
            color: Theme.mutedForeground
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
    }
    component SmallTextButton: AppButton {
        kind: "ghost"
        font.pixelSize: Theme.fontCaption
        Layout.alignment: Qt.AlignHCenter
        Layout.maximumWidth: parent ? parent.width : implicitWidth
    }
    component StepNumber: Rectangle {
        id: badge

        property int number
        property bool filled: false

        implicitWidth: Theme.stepNumberSize
        implicitHeight: Theme.stepNumberSize
        radius: width / 2
        color: badge.filled ? Theme.primary : Theme.background
        border.width: badge.filled ? 0 : Theme.borderWidth
        border.color: Theme.input
        Layout.alignment: Qt.AlignTop
        Label {
            textFormat: Text.PlainText
            anchors.centerIn: parent
            text: badge.number
            font.pixelSize: Theme.fontCaption
            font.weight: Theme.weightSemiBold
            color: badge.filled ? Theme.primaryForeground : Theme.foreground
        }
    }

    OnboardingViewModel {
        id: wizard

        objectName: "onboardingViewModel"
        step: screen.startStep
    }

    Flickable {
        id: view

        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, column.implicitHeight + 2 * Theme.space12)
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column

            width: Math.min(Theme.wizardWidth, view.width - 2 * Theme.space8)
            anchors.horizontalCenter: parent.horizontalCenter
            y: Math.max(Theme.space12, (view.height - implicitHeight) / 2)
            spacing: Theme.space6

            Loader {
                id: stepLoader

                objectName: "stepLoader"
                Layout.fillWidth: true
                sourceComponent: wizard.step === 1 ? stepOne : wizard.step === 2 ? stepTwo : stepThree
            }
        }
    }

    // ---- step 1: install the print service ----
    Component {
        id: stepOne

        ColumnLayout {
            objectName: "stepOne"
            spacing: Theme.space4

            StepHeader {
                iconName: "printer"
                overline: Translator.t("onboarding.step1Subtitle")
                title: Translator.t("onboarding.step1Title")
                description: Translator.t("onboarding.step1Desc")
                Layout.bottomMargin: Theme.space4
            }
            AppButton {
                objectName: "downloadQzButton"
                kind: "primary"
                iconName: "download"
                // The arrow marks a page that opens outside the program.
                text: Translator.t("onboarding.downloadQz") + " \u2197"
                accessibleName: Translator.t("onboarding.downloadQz")
                implicitHeight: Theme.controlHeight + Theme.space2
                Layout.fillWidth: true
                onClicked: wizard.openDownloadPage()
            }
            Label {
                textFormat: Text.PlainText
                text: Translator.t("onboarding.qzInfo")
                font.pixelSize: Theme.fontCaption
                color: Theme.mutedForeground
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            RowLayout {
                spacing: Theme.space3
                Layout.fillWidth: true
                Layout.topMargin: Theme.space2
                Rectangle { implicitHeight: Theme.borderWidth; color: Theme.border; Layout.fillWidth: true }
                Label {
                    textFormat: Text.PlainText
                    text: Translator.t("onboarding.alreadyInstalled")
                    font.pixelSize: Theme.fontCaption
                    color: Theme.mutedForeground
                }
                Rectangle { implicitHeight: Theme.borderWidth; color: Theme.border; Layout.fillWidth: true }
            }
            AppButton {
                objectName: "continueCertButton"
                kind: "outline"
                text: Translator.t("onboarding.continueCert") + " \u2192"
                accessibleName: Translator.t("onboarding.continueCert")
                Layout.fillWidth: true
                onClicked: wizard.continueToCertificate()
            }
            SmallTextButton {
                objectName: "skipSystemButton"
                text: Translator.t("onboarding.skipSystem")
                enabled: !wizard.completing
                onClicked: wizard.skipToSystemDialog()
            }
        }
    }

    // ---- step 2: trust the certificate, test the connection ----
    Component {
        id: stepTwo

        ColumnLayout {
            objectName: "stepTwo"
            spacing: Theme.space4

            StepHeader {
                iconName: "shield-check"
                overline: Translator.t("onboarding.step2Subtitle")
                title: Translator.t("onboarding.step2Title")
                description: Translator.t("onboarding.step2Desc")
                Layout.bottomMargin: Theme.space2
            }

            ColumnLayout {
                spacing: Theme.space3
                Layout.fillWidth: true

                RowLayout {
                    spacing: Theme.space3
                    Layout.fillWidth: true
                    StepNumber {
                        number: 1
                        filled: true
                        Layout.alignment: Qt.AlignVCenter
                    }
                    AppButton {
                        objectName: "certificateButton"
                        kind: wizard.certificateSaved ? "outline" : "primary"
                        iconName: wizard.certificateSaved ? "circle-check" : "download"
                        text: wizard.certificateSaved ? Translator.t("onboarding.certStep1Done")
                                                      : Translator.t("onboarding.certStep1Download")
                        Layout.fillWidth: true
                        onClicked: wizard.downloadCertificate()
                    }
                }
                SavedPath {
                    path: wizard.savedPath
                    Layout.fillWidth: true
                    Layout.leftMargin: Theme.stepNumberSize + Theme.space3
                }
                Repeater {
                    model: ["onboarding.certStep2", "onboarding.certStep3", "onboarding.certStep4",
                            "onboarding.certStep5", "onboarding.certStep6"]

                    delegate: RowLayout {
                        required property string modelData
                        required property int index

                        spacing: Theme.space3
                        Layout.fillWidth: true
                        StepNumber { number: index + 2 }
                        Label {
                            textFormat: Text.PlainText
                            text: Translator.t(modelData)
                            font.pixelSize: Theme.fontBody
                            color: Theme.foreground
                            wrapMode: Text.Wrap
                            Layout.fillWidth: true
                            Layout.alignment: Qt.AlignVCenter
                        }
                    }
                }
            }

            // The connection test.
            Rectangle {
                objectName: "connectionTestBox"
                radius: Theme.radius
                color: Theme.background
                border.width: Theme.borderWidth
                border.color: Theme.border
                implicitHeight: testColumn.implicitHeight + 2 * Theme.space4
                Layout.fillWidth: true
                Layout.topMargin: Theme.space2

                ColumnLayout {
                    id: testColumn

                    anchors.fill: parent
                    anchors.margins: Theme.space4
                    spacing: Theme.space3

                    RowLayout {
                        spacing: Theme.space2
                        Layout.fillWidth: true
                        Label {
                            textFormat: Text.PlainText
                            text: Translator.t("onboarding.testConnection")
                            font.pixelSize: Theme.fontBody
                            font.weight: Theme.weightMedium
                            color: Theme.foreground
                            elide: Text.ElideRight
                            Layout.fillWidth: true
                        }
                        AppIcon {
                            visible: wizard.connectionTest === "connected" || wizard.connectionTest === "failed"
                            name: wizard.connectionTest === "connected" ? "circle-check" : "wifi-off"
                            color: wizard.connectionTest === "connected" ? Theme.success : Theme.destructive
                        }
                        Rectangle {
                            visible: wizard.connectionTest === "idle" || wizard.connectionTest === "testing"
                            implicitWidth: Theme.space2
                            implicitHeight: implicitWidth
                            radius: width / 2
                            color: Theme.input
                        }
                        Label {
                            textFormat: Text.PlainText
                            objectName: "connectionStatus"
                            text: wizard.connectionTest === "connected" ? Translator.t("onboarding.connected")
                                : wizard.connectionTest === "failed" ? Translator.t("onboarding.notDetected")
                                : Translator.t("onboarding.notTested")
                            font.pixelSize: Theme.fontBody
                            color: wizard.connectionTest === "connected" ? Theme.success
                                 : wizard.connectionTest === "failed" ? Theme.destructive : Theme.mutedForeground
                        }
                    }
                    AppButton {
                        objectName: "testConnectionButton"
                        kind: "outline"
                        enabled: wizard.connectionTest !== "testing"
                        busy: wizard.connectionTest === "testing"
                        iconName: wizard.connectionTest === "failed" ? "refresh-cw" : ""
                        text: wizard.connectionTest === "testing" ? Translator.t("onboarding.testing")
                            : wizard.connectionTest === "failed" ? Translator.t("onboarding.retryConnection")
                            : Translator.t("onboarding.testConnection")
                        Layout.fillWidth: true
                        onClicked: wizard.startConnectionTest()
                    }
                    Label {
                        textFormat: Text.PlainText
                        objectName: "connectionHint"
                        visible: wizard.connectionTest === "failed"
                        text: Translator.t("onboarding.connectionHint")
                        font.pixelSize: Theme.fontCaption
                        color: Theme.mutedForeground
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                    }
                }
            }

            AppButton {
                objectName: "continuePrinterButton"
                visible: wizard.connectionTest === "connected"
                kind: "primary"
                text: Translator.t("onboarding.continuePrinter") + " \u2192"
                accessibleName: Translator.t("onboarding.continuePrinter")
                Layout.fillWidth: true
                onClicked: wizard.continueToPrinters()
            }
            SmallTextButton {
                objectName: "skipPrinterSetupButton"
                visible: wizard.connectionTest === "connected"
                text: Translator.t("onboarding.skipPrinterSetup")
                enabled: !wizard.completing
                onClicked: wizard.skipPrinterSetup()
            }
            AppButton {
                objectName: "doneButton"
                visible: wizard.connectionTest !== "connected"
                // The certificate button above is the step's main one.
                kind: "outline"
                text: Translator.t("common.done")
                enabled: !wizard.completing
                Layout.fillWidth: true
                onClicked: wizard.done()
            }
            SmallTextButton {
                objectName: "skipLaterButton"
                visible: wizard.connectionTest !== "connected"
                text: Translator.t("onboarding.skipLater")
                enabled: !wizard.completing
                onClicked: wizard.skipForLater()
            }
        }
    }

    // ---- step 3: choose printers ----
    Component {
        id: stepThree

        ColumnLayout {
            objectName: "stepThree"
            spacing: Theme.space4

            PrinterSetupStep {
                id: printers

                objectName: "printerSetupStep"
                onDone: wizard.printersDone()
            }

            StepHeader {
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
                model: printers.loading ? [] : printers.detectedPrinters

                // A row that toggles: a checkbox on the left, the accent border when chosen,
                // and the order in which several chosen printers take turns.
                delegate: AbstractButton {
                    id: printerButton

                    required property string modelData
                    readonly property int order: printers.selection.indexOf(modelData)
                    readonly property bool selected: order >= 0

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
                                visible: printerName.truncated && printerButton.hovered
                                text: printerButton.modelData
                            }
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
            SmallTextButton {
                objectName: "skipPrintersButton"
                text: Translator.t("onboarding.skipPrinters")
                enabled: !wizard.completing
                onClicked: printers.skip()
            }
        }
    }
}
