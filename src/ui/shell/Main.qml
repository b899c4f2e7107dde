import QtQuick
import QtQuick.Controls
import Tessaly.Core

// The one window. The shell decides which screen fills it; a screen that is left is
// discarded with its state.
ApplicationWindow {
    id: main

    readonly property var screenFiles: ({
        loading: "LoadingScreen.qml",
        startupFailed: "StartupFailedScreen.qml",
        login: "LoginScreen.qml",
        onboarding: "OnboardingWizard.qml",
        settings: "SettingsScreen.qml",
        participants: "ParticipantsScreen.qml",
        events: "EventsScreen.qml"
    })

    objectName: "main"
    width: Theme.windowWidth
    height: Theme.windowHeight
    minimumWidth: Theme.minWindowWidth
    minimumHeight: Theme.minWindowHeight
    visible: true
    title: "Halvix Tessaly"
    color: Theme.window
    font.family: Theme.fontFamily
    font.pixelSize: Theme.fontBody

    // Failed writes to disk: one warning across the top while they last. The main screens say
    // it under their headers.
    NoteBox {
        id: diskWarning

        objectName: "windowDiskWarning"
        visible: AppShell.diskWarning.length > 0 && !AppShell.mainScreens
        kind: "amber"
        text: AppShell.diskWarning
        radius: 0
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
    }

    // A print history found damaged at this start: how much was kept, until closed.
    NoteBox {
        id: historyNotice

        objectName: "historyNotice"
        visible: AppShell.historyNotice.length > 0
        kind: "amber"
        closable: true
        text: AppShell.historyNotice
        radius: 0
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: diskWarning.visible ? diskWarning.bottom : parent.top
        onClosed: AppShell.dismissHistoryNotice()
    }

    Loader {
        id: screen

        objectName: "screenLoader"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.top: historyNotice.visible ? historyNotice.bottom
                   : diskWarning.visible ? diskWarning.bottom : parent.top
        source: main.screenFiles[AppShell.screen]
        // A screen's own first field (focus: true) takes the keyboard focus.
        focus: true
    }

    ToastArea {
        visible: AppShell.mainScreens
        model: AppShell.toasts
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: Theme.toastMargin
    }
}
