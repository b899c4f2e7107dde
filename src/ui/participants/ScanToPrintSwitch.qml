import QtQuick
import QtQuick.Controls
import Tessaly.Core

// Auto-Print on Scan's switch in the participants header, as wide as the wider of its two
// labels in the language shown, so the header doesn't move when it is switched; `compact`
// leaves the icon alone. Disabled while offline; the wrapper keeps its tooltip (why it is
// disabled) reachable then.
Item {
    id: wrapper

    property alias compact: scanButton.compact
    readonly property alias labelledWidth: scanButton.labelledWidth

    implicitWidth: scanButton.implicitWidth
    implicitHeight: scanButton.implicitHeight

    SteadyButton {
        id: scanButton

        objectName: "scanToPrintButton"
        anchors.fill: parent
        kind: "outline"
        iconName: "radio"
        iconPulsing: AppStore.scanToPrint
        highlighted: AppStore.scanToPrint
        enabled: AppStore.isOnline
        labels: [Translator.t("participants.scanToPrint"), Translator.t("participants.scanning")]
        label: AppStore.scanToPrint ? labels[1] : labels[0]
        // The wrapper's tooltip says more than the label.
        toolTipText: ""
        Accessible.description: scanTip.text
        onClicked: AppStore.setScanToPrint(!AppStore.scanToPrint)
    }

    HoverHandler {
        id: scanHover
    }
    AppToolTip {
        id: scanTip

        shown: scanHover.hovered
        text: AppStore.isOnline ? (wrapper.compact ? scanButton.label + " — " : "")
                                  + Translator.t("participants.scanToPrintHint")
                                : Translator.t("participants.scanOffline")
    }
}
