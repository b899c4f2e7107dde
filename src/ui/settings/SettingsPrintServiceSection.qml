import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tessaly
import Tessaly.Core

// The print service's certificate, the set-up wizard again and the help page.
ColumnLayout {
    // The screen's view model.
    property SettingsViewModel settings

    spacing: Theme.space2
    Layout.fillWidth: true
    AppButton {
        objectName: "certificateButton"
        kind: "outline"
        iconName: settings.certificateSaved ? "circle-check" : "download"
        iconColor: settings.certificateSaved ? Theme.success : textColor
        text: settings.certificateSaved ? Translator.t("settings.certDownloaded")
                                        : Translator.t("settings.downloadCert")
        Layout.fillWidth: true
        onClicked: settings.downloadCertificate()
    }
    SavedPath {
        path: settings.savedPath
        Layout.fillWidth: true
    }
    AppButton {
        objectName: "rerunWizardButton"
        kind: "outline"
        iconName: "undo-2"
        text: Translator.t("settings.rerunWizard")
        Layout.fillWidth: true
        onClicked: settings.rerunWizard()
    }
    AppButton {
        objectName: "helpButton"
        kind: "outline"
        iconName: "book-open"
        // The arrow marks a page that opens outside the program.
        text: Translator.t("settings.documentation") + " \u2197"
        accessibleName: Translator.t("settings.documentation")
        Layout.fillWidth: true
        onClicked: settings.openHelp()
    }
}
