import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tessaly.Core

// The modal dialog for a badge typed in by hand. Closing it without printing keeps what was
// typed; a print empties the fields and closes it when it has ended, failed or not. Enter
// doesn't submit.
Popup {
    id: dialog

    // Whether a print of the dialog is under way (the screen's view model says).
    property bool printing: false
    readonly property bool canPrint: !printing
        && (firstName.text.trim().length > 0 || lastName.text.trim().length > 0)

    // The four values as typed; the view model trims them.
    signal printRequested(string firstName, string lastName, string position, string organization)

    // Called by the screen when the dialog's print has ended.
    function printEnded() {
        firstName.text = ""
        lastName.text = ""
        position.text = ""
        organization.text = ""
        close()
    }

    objectName: "manualBadgeDialog"
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    anchors.centerIn: Overlay.overlay
    width: Math.min(Theme.dialogWidth, parent ? parent.width - 2 * Theme.space8 : Theme.dialogWidth)
    padding: Theme.space6

    onOpened: firstName.focusField()

    Overlay.modal: Rectangle {
        color: Theme.dialogScrim
    }

    background: CardBackground {
        radius: Theme.radiusLarge
    }

    contentItem: ColumnLayout {
        spacing: Theme.space4

        RowLayout {
            spacing: Theme.space2
            Layout.fillWidth: true

            Label {
                textFormat: Text.PlainText
                objectName: "manualBadgeTitle"
                text: Translator.t("manualBadge.title")
                font.pixelSize: Theme.dialogTitleSize
                font.weight: Theme.weightSemiBold
                color: Theme.foreground
                elide: Text.ElideRight
                Layout.fillWidth: true
                Accessible.role: Accessible.Heading
            }
            AppButton {
                objectName: "manualBadgeClose"
                kind: "ghost"
                iconName: "x"
                accessibleName: Translator.t("common.close")
                Layout.alignment: Qt.AlignTop
                onClicked: dialog.close()
            }
        }

        Label {
            textFormat: Text.PlainText
            text: Translator.t("manualBadge.description")
            font.pixelSize: Theme.fontBody
            color: Theme.mutedForeground
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }

        RowLayout {
            spacing: Theme.space4
            Layout.fillWidth: true
            Layout.topMargin: Theme.space2

            AppTextField {
                id: firstName

                objectName: "manualFirstName"
                label: Translator.t("manualBadge.firstName")
                placeholderText: "Alex"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
            }
            AppTextField {
                id: lastName

                objectName: "manualLastName"
                label: Translator.t("manualBadge.lastName")
                placeholderText: "Morgan"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
            }
        }
        AppTextField {
            id: position

            objectName: "manualPosition"
            label: Translator.t("manualBadge.position")
            placeholderText: "Product Manager"
            Layout.fillWidth: true
        }
        AppTextField {
            id: organization

            objectName: "manualOrganization"
            label: Translator.t("manualBadge.organization")
            placeholderText: "Acme Corporation"
            Layout.fillWidth: true
        }

        AppButton {
            objectName: "manualPrintButton"
            kind: "primary"
            iconName: "printer"
            busy: dialog.printing
            enabled: dialog.canPrint
            text: Translator.t("manualBadge.printButton")
            Layout.fillWidth: true
            Layout.topMargin: Theme.space2
            onClicked: dialog.printRequested(firstName.text, lastName.text, position.text, organization.text)
        }
    }
}
