import QtQuick
import QtQuick.Layouts
import Tessaly.Core

// One event's participants (the list is still to come): its header with the way back.
Item {
    id: screen

    signal back()

    onBack: AppShell.backToEvents()

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        HeaderBar {
            objectName: "participantsHeader"
            title: AppShell.selectedEventName
            showBack: true
            Layout.fillWidth: true
            onBack: screen.back()

            AppButton {
                objectName: "settingsButton"
                kind: "ghost"
                iconName: "settings"
                accessibleName: Translator.t("common.settings")
                onClicked: AppShell.openSettings()
            }
        }
        Item { Layout.fillHeight: true }
    }
}
