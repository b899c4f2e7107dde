import QtQuick
import Tessaly.Core
import QtQuick.Controls
import QtQuick.Layouts

// Drop-down of the interface languages. The full form fills its container's width; the
// compact form is only as wide as its content.
ComboBox {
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
    font.pixelSize: compact ? Theme.fontSmall : Theme.fontBody
    font.family: Theme.fontFamily

    Layout.fillWidth: !compact
    implicitWidth: compact ? implicitContentWidth + leftPadding + rightPadding : 200
    implicitContentWidthPolicy: ComboBox.WidestText

    Accessible.name: "Language"

    onActivated: index => Translator.setLanguage(model[index].code)
}
