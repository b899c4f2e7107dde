import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tessaly.Core

// A start-up step failed: what went wrong, and a way to try again.
Item {
    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 2 * Theme.space8, Theme.messageMaxWidth)
        spacing: Theme.space4

        AppIcon {
            name: "octagon-x"
            size: Theme.loaderSize
            color: Theme.destructive
            Layout.alignment: Qt.AlignHCenter
        }
        Label {
            objectName: "startupError"
            text: AppShell.startupError
            color: Theme.foreground
            font.pixelSize: Theme.fontBody
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        AppButton {
            objectName: "retryButton"
            kind: "primary"
            iconName: "refresh-cw"
            text: Translator.t("common.retry")
            focus: true
            Layout.alignment: Qt.AlignHCenter
            onClicked: AppShell.retryStartup()
        }
    }
}
