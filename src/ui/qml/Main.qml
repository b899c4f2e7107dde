import QtQuick
import Tessaly.Core
import QtQuick.Controls
import QtQuick.Layouts

ApplicationWindow {
    id: main

    objectName: "main"
    width: 1280
    height: 960
    visible: true
    title: "Halvix Tessaly"
    color: Theme.background
    font.family: Theme.fontFamily

    Spinner {
        objectName: "loadingIndicator"
        anchors.centerIn: parent
        visible: AppShell.loading
    }

    Item {
        id: frame

        objectName: "frame"
        anchors.fill: parent
        visible: !AppShell.loading

        LanguageSwitcher {
            compact: true
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.margins: Theme.padding
        }
    }
}
