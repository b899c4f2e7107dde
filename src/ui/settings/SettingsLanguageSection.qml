import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tessaly
import Tessaly.Core

// The language of the interface.
SettingsSection {
    SettingsHeading { text: Translator.t("settings.language") }
    LanguageSwitcher {
        compact: false
        Layout.fillWidth: true
    }
}
