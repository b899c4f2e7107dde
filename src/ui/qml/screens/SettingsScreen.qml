import QtQuick
import QtQuick.Layouts
import Tessaly.Core

// The settings screen (its sections are still to come). `back` closes it.
Item {
    id: screen

    signal back()

    onBack: AppShell.closeSettings()

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        HeaderBar {
            title: Translator.t("settings.title")
            subtitle: Translator.t("settings.subtitle")
            showBack: true
            Layout.fillWidth: true
            onBack: screen.back()
        }
        Item { Layout.fillHeight: true }
    }
}
