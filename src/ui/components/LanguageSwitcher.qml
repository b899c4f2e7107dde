import QtQuick
import QtQuick.Layouts
import Tessaly.Core

// Drop-down of the interface languages. The full form fills its container's width; the
// compact form is only as wide as its content.
AppSelect {
    id: switcher

    property bool compact: false

    objectName: "languageSwitcher"
    textRole: "name"
    valueRole: "code"
    // The names are the same in every language.
    model: [
        { code: "en", name: "English" },
        { code: "de", name: "Deutsch" }
    ]
    // An unknown stored code selects neither entry.
    currentIndex: Translator.language === "en" ? 0 : Translator.language === "de" ? 1 : -1
    displayText: currentIndex < 0 ? "" : currentText
    accessibleName: Translator.t("settings.language")

    Layout.fillWidth: !compact
    implicitWidth: compact ? Math.ceil(Math.max(english.advanceWidth, german.advanceWidth)) + leftPadding + rightPadding
                           : Theme.selectWidth

    TextMetrics { id: english; font: switcher.font; text: "English" }
    TextMetrics { id: german; font: switcher.font; text: "Deutsch" }

    onActivated: index => Translator.setLanguage(model[index].code)
}
