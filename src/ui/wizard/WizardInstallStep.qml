import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tessaly
import Tessaly.Core

// Step 1: install the print service.
ColumnLayout {
    // The wizard's view model.
    property OnboardingViewModel wizard

    objectName: "stepOne"
    spacing: Theme.space4

    WizardStepHeader {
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
    WizardTextButton {
        objectName: "skipSystemButton"
        text: Translator.t("onboarding.skipSystem")
        enabled: !wizard.completing
        onClicked: wizard.skipToSystemDialog()
    }
}
