import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tessaly.Core

// A start-up step failed: what failed, where, and what to try, with the technical message
// under it and a way to try again. In the stored language where it could be read (the usual
// translations may not be loaded yet), else the system's.
Item {
    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 2 * Theme.space8, Theme.messageMaxWidth)
        spacing: Theme.space3

        Rectangle {
            implicitWidth: Theme.stepIconSize
            implicitHeight: Theme.stepIconSize
            radius: width / 2
            color: Theme.destructiveBackground
            Layout.alignment: Qt.AlignHCenter
            Layout.bottomMargin: Theme.space1

            AppIcon {
                anchors.centerIn: parent
                name: "octagon-x"
                size: Theme.iconSizeLarge + Theme.space1
                color: Theme.destructive
            }
        }
        Label {
            objectName: "startupTitle"
            textFormat: Text.PlainText
            text: AppShell.startupTitle
            color: Theme.foreground
            font.pixelSize: Theme.fontScreenTitle
            font.weight: Theme.weightSemiBold
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            Layout.fillWidth: true
            Accessible.role: Accessible.Heading
        }
        Label {
            objectName: "startupAdvice"
            textFormat: Text.PlainText
            text: AppShell.startupAdvice
            color: Theme.foreground
            font.pixelSize: Theme.fontBody
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        Label {
            objectName: "startupError"
            textFormat: Text.PlainText
            text: (AppShell.startupLanguage, AppShell.startupText("startup.details")) + ": " + AppShell.startupError
            color: Theme.mutedForeground
            font.pixelSize: Theme.fontCaption
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        AppButton {
            objectName: "retryButton"
            kind: "primary"
            iconName: "refresh-cw"
            text: (AppShell.startupLanguage, AppShell.startupText("common.retry"))
            focus: true
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: Theme.space3
            onClicked: AppShell.retryStartup()
        }
    }
}
