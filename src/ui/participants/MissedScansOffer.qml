import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tessaly.Core

// The offer of the tickets scanned while Tessaly was down with Auto-Print on: print them all,
// pick them from a list, or skip. Shown while `offer.offered`; nothing prints unasked.
Rectangle {
    id: box

    // The view model's MissedScans.
    property var offer

    signal listRequested()

    objectName: "missedScansOffer"
    visible: offer !== null && offer !== undefined && offer.offered
    implicitHeight: column.implicitHeight + 2 * Theme.space3
    radius: Theme.radius
    color: Theme.amberBackground
    border.width: Theme.borderWidth
    border.color: Theme.amberBorder
    Accessible.role: Accessible.AlertMessage
    Accessible.name: message.text

    ColumnLayout {
        id: column

        anchors.fill: parent
        anchors.margins: Theme.space3
        spacing: Theme.space3

        RowLayout {
            spacing: Theme.space2
            Layout.fillWidth: true

            AppIcon {
                name: "triangle-alert"
                color: Theme.amberForeground
                Layout.alignment: Qt.AlignTop
                Layout.topMargin: 1
            }
            Label {
                id: message
                textFormat: Text.PlainText

                objectName: "missedScansMessage"
                text: box.offer ? box.offer.message : ""
                color: Theme.amberForeground
                font.pixelSize: Theme.fontBody
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
        }
        RowLayout {
            spacing: Theme.space2
            Layout.fillWidth: true

            AppButton {
                objectName: "missedScansPrint"
                kind: "primary"
                iconName: "printer"
                text: box.offer ? box.offer.printLabel : ""
                onClicked: box.offer.printAll()
            }
            AppButton {
                objectName: "missedScansShowList"
                kind: "outline"
                text: Translator.t("participants.showMissedScans")
                onClicked: box.listRequested()
            }
            AppButton {
                objectName: "missedScansSkip"
                kind: "ghost"
                text: Translator.t("common.skip")
                onClicked: box.offer.skip()
            }
            Item {
                Layout.fillWidth: true
            }
        }
    }
}
