import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tessaly.Core

// The first-run wizard (its steps are still to come). Finishing or skipping it completes the
// onboarding, which makes the shell move on.
Item {
    Card {
        anchors.centerIn: parent
        width: Math.min(parent.width - 2 * Theme.space8, Theme.loginCardWidth)

        ColumnLayout {
            anchors.fill: parent
            spacing: Theme.space2

            Label {
                text: Translator.t("onboarding.step1Title")
                font.pixelSize: Theme.fontScreenTitle
                font.weight: Theme.weightSemiBold
                color: Theme.foreground
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            Label {
                text: Translator.t("onboarding.step1Subtitle")
                font.pixelSize: Theme.fontBody
                color: Theme.mutedForeground
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
        }
    }
}
