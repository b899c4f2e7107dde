import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tessaly
import Tessaly.Core

// Step 2: trust the certificate, test the connection.
ColumnLayout {
    // The wizard's view model.
    property OnboardingViewModel wizard

    objectName: "stepTwo"
    spacing: Theme.space4

    WizardStepHeader {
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
            WizardStepNumber {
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
                WizardStepNumber { number: index + 2 }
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
    WizardTextButton {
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
    WizardTextButton {
        objectName: "skipLaterButton"
        visible: wizard.connectionTest !== "connected"
        text: Translator.t("onboarding.skipLater")
        enabled: !wizard.completing
        onClicked: wizard.skipForLater()
    }
}
