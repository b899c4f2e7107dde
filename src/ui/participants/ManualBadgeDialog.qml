import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tessaly.Core

// The modal dialog for a badge typed in by hand. Closing it without printing keeps what was
// typed; a print empties the fields and closes it when it has ended, failed or not. Enter
// doesn't submit.
//
// Each opening is on its own: a print started in an earlier opening that ends while the dialog
// is open again leaves it alone (it only empties the fields when the dialog is closed by then).
Popup {
    id: dialog

    // The number `startPrint` gave to this dialog's print under way; 0: none.
    property int printId: 0
    // The opening that print was started in.
    property int printOpening: 0
    property int opening: 0
    readonly property bool printing: printId !== 0 && printOpening === opening
    readonly property bool canPrint: !printing
        && (firstName.text.trim().length > 0 || lastName.text.trim().length > 0)

    // Starts the print of the four values as typed (the view model trims them) and gives the
    // print's number, 0 when nothing was started.
    property var startPrint: (firstName, lastName, position, organization) => 0

    function empty() {
        firstName.text = ""
        lastName.text = ""
        position.text = ""
        organization.text = ""
    }

    // Opens the dialog with a first and a last name filled in (the rest emptied).
    function openWith(first, last) {
        empty()
        firstName.text = first
        lastName.text = last
        open()
    }

    // Called by the screen when print `id` has ended.
    function printEnded(id) {
        if (id !== printId)
            return
        const sameOpening = printOpening === opening
        printId = 0
        if (!visible)
            empty()
        else if (sameOpening) {
            empty()
            close()
        }
    }

    objectName: "manualBadgeDialog"
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    anchors.centerIn: Overlay.overlay
    width: Math.min(Theme.dialogWidth, parent ? parent.width - 2 * Theme.space8 : Theme.dialogWidth)
    padding: Theme.space6

    onAboutToShow: ++opening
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

        // Cancel and the primary button at the bottom right, as in every dialog.
        RowLayout {
            spacing: Theme.space2
            Layout.fillWidth: true
            Layout.topMargin: Theme.space2

            Item {
                Layout.fillWidth: true
            }
            AppButton {
                objectName: "manualBadgeCancel"
                kind: "outline"
                text: Translator.t("common.cancel")
                onClicked: dialog.close()
            }
            AppButton {
                objectName: "manualPrintButton"
                kind: "primary"
                iconName: "printer"
                busy: dialog.printing
                enabled: dialog.canPrint
                text: Translator.t("manualBadge.printButton")
                onClicked: {
                    const id = dialog.startPrint(firstName.text, lastName.text, position.text, organization.text)
                    if (id !== 0) {
                        dialog.printId = id
                        dialog.printOpening = dialog.opening
                    }
                }
            }
        }
    }
}
