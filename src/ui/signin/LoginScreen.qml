import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tessaly
import Tessaly.Core

// Sign-in: one card centred on the window; scrolls when the window is too low for it.
Item {
    id: screen

    LoginViewModel {
        id: login

        objectName: "loginViewModel"

        onMfaStepChanged: if (mfaStep) mfaField.focusField()
    }

    Flickable {
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, card.implicitHeight + 2 * Theme.space8)
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        Card {
            id: card

            objectName: "loginCard"
            // A card is a focus scope: it passes the focus on to its first field.
            focus: true
            anchors.centerIn: parent
            width: Theme.loginCardWidth
            padding: Theme.space6

            ColumnLayout {
                anchors.fill: parent
                spacing: Theme.space4

                ColumnLayout {
                    spacing: Theme.space1
                    Layout.fillWidth: true
                    Layout.bottomMargin: Theme.space2

                    Image {
                        objectName: "loginLogo"
                        source: login.logoSource
                        sourceSize.width: Theme.loginLogoSize
                        sourceSize.height: Theme.loginLogoSize
                        fillMode: Image.PreserveAspectFit
                        Layout.preferredWidth: Theme.loginLogoSize
                        Layout.preferredHeight: Theme.loginLogoSize
                        Layout.alignment: Qt.AlignHCenter
                        Layout.bottomMargin: Theme.space3
                        Accessible.ignored: true
                    }
                    Label {
                        textFormat: Text.PlainText
                        text: Translator.t("login.title")
                        font.pixelSize: Theme.fontLoginTitle
                        font.weight: Theme.weightSemiBold
                        color: Theme.foreground
                        horizontalAlignment: Text.AlignHCenter
                        Layout.fillWidth: true
                        Accessible.role: Accessible.Heading
                    }
                    Label {
                        textFormat: Text.PlainText
                        text: Translator.t("login.subtitle")
                        font.pixelSize: Theme.fontBody
                        color: Theme.mutedForeground
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                    }
                }

                AppTextField {
                    id: platformField

                    objectName: "platformUrlField"
                    label: Translator.t("login.platformUrl")
                    placeholderText: "https://events.example.com"
                    inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase
                    text: login.platformUrl
                    // The first field has the focus when the screen opens.
                    field.focus: true
                    Layout.fillWidth: true
                    onTextChanged: login.platformUrl = text
                }
                AppTextField {
                    objectName: "emailField"
                    label: Translator.t("login.email")
                    placeholderText: "name@example.com"
                    inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
                    text: login.email
                    Layout.fillWidth: true
                    onTextChanged: login.email = text
                }
                AppTextField {
                    objectName: "passwordField"
                    label: Translator.t("login.password")
                    placeholderText: "••••••••"
                    echoMode: TextInput.Password
                    text: login.password
                    Layout.fillWidth: true
                    onTextChanged: login.password = text
                    onAccepted: login.submit()
                }
                AppTextField {
                    id: mfaField

                    objectName: "mfaField"
                    visible: login.mfaStep
                    label: Translator.t("login.mfaCode")
                    placeholderText: "123456"
                    hint: Translator.t("login.mfaHint")
                    inputMethodHints: Qt.ImhDigitsOnly
                    text: login.mfaCode
                    Layout.fillWidth: true
                    onTextChanged: login.mfaCode = text
                    onAccepted: login.submit()
                }

                Label {
                    textFormat: Text.PlainText
                    objectName: "loginError"
                    visible: login.error.length > 0
                    text: login.error
                    color: Theme.destructive
                    font.pixelSize: Theme.fontBody
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                    Accessible.role: Accessible.AlertMessage
                    Accessible.name: text
                }

                AppButton {
                    objectName: "loginButton"
                    kind: "primary"
                    text: login.mfaStep ? Translator.t("login.buttonMfa") : Translator.t("login.button")
                    busy: login.submitting
                    enabled: !login.submitting
                    Layout.fillWidth: true
                    Layout.topMargin: Theme.space2
                    onClicked: login.submit()
                }

                LanguageSwitcher {
                    compact: true
                    Layout.alignment: Qt.AlignHCenter
                }
            }
        }
    }
}
