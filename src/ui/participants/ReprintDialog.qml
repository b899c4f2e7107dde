import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tessaly.Core

// "Print again?" before printing a badge printed before: the last time and printer in
// `message`. Enter confirms, Escape (or a click beside it) cancels. It is open while `asked`.
Popup {
    id: dialog

    property bool asked: false
    property string message

    signal confirmed()
    signal cancelled()

    objectName: "reprintDialog"
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    anchors.centerIn: Overlay.overlay
    width: Math.min(Theme.reprintDialogWidth, parent ? parent.width - 2 * Theme.space8 : Theme.reprintDialogWidth)
    padding: Theme.space6

    onAskedChanged: asked ? open() : close()
    Component.onCompleted: if (asked) open()
    onOpened: confirmButton.forceActiveFocus(Qt.OtherFocusReason)
    // Closed by Escape or a click beside it while the question still stands: no print.
    onClosed: if (asked) dialog.cancelled()

    Overlay.modal: Rectangle {
        color: Theme.dialogScrim
    }

    background: CardBackground {
        radius: Theme.radiusLarge
    }

    contentItem: ColumnLayout {
        spacing: Theme.space4
        // Enter answers with the focused button; the confirming one has the focus at first.
        Keys.onReturnPressed: cancelButton.activeFocus ? dialog.cancelled() : dialog.confirmed()
        Keys.onEnterPressed: cancelButton.activeFocus ? dialog.cancelled() : dialog.confirmed()

        Label {
            textFormat: Text.PlainText
            objectName: "reprintTitle"
            text: Translator.t("printHistory.reprintTitle")
            font.pixelSize: Theme.dialogTitleSize
            font.weight: Theme.weightSemiBold
            color: Theme.foreground
            wrapMode: Text.Wrap
            Layout.fillWidth: true
            Accessible.role: Accessible.Heading
        }
        Label {
            textFormat: Text.PlainText
            objectName: "reprintMessage"
            text: dialog.message
            font.pixelSize: Theme.fontBody
            color: Theme.mutedForeground
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        RowLayout {
            spacing: Theme.space2
            Layout.fillWidth: true
            Layout.topMargin: Theme.space2

            Item {
                Layout.fillWidth: true
            }
            AppButton {
                id: cancelButton

                objectName: "reprintCancel"
                kind: "outline"
                text: Translator.t("printHistory.reprintCancel")
                onClicked: dialog.cancelled()
            }
            AppButton {
                id: confirmButton

                objectName: "reprintConfirm"
                kind: "primary"
                iconName: "printer"
                text: Translator.t("printHistory.reprintConfirm")
                onClicked: dialog.confirmed()
            }
        }
    }
}
