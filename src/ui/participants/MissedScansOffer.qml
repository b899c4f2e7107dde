import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tessaly.Core

// The offer of the tickets scanned while Tessaly was down with Auto-Print on: print them all,
// pick them from a list, or skip. Shown while `offer.offered`; nothing prints unasked.
Banner {
    id: box

    // The view model's MissedScans.
    property var offer

    signal listRequested()

    objectName: "missedScansOffer"
    visible: offer !== null && offer !== undefined && offer.offered
    kind: "warning"
    actionsBelow: true
    text: box.offer ? box.offer.message : ""
    Accessible.role: Accessible.AlertMessage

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
}
