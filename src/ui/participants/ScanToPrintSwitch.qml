import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tessaly.Core

// Auto-Print on Scan's switch in the participants header. As wide as the wider of its two
// labels in the language shown, so the header doesn't move when it is switched; `compact`
// leaves the icon alone (the label goes to the tooltip). Disabled while offline; the wrapper
// keeps its tooltip (why it is disabled) reachable then.
Item {
    id: wrapper

    property bool compact: false
    readonly property string label: AppStore.scanToPrint ? Translator.t("participants.scanning")
                                                         : Translator.t("participants.scanToPrint")
    // The width with its label, whether or not it shows it.
    readonly property real fullWidth: Math.max(measureOff.implicitWidth, measureOn.implicitWidth)

    implicitWidth: compact ? Theme.controlHeight : fullWidth
    implicitHeight: scanButton.implicitHeight

    AppButton {
        id: scanButton

        objectName: "scanToPrintButton"
        anchors.fill: parent
        kind: "outline"
        iconName: "radio"
        iconPulsing: AppStore.scanToPrint
        highlighted: AppStore.scanToPrint
        enabled: AppStore.isOnline
        text: wrapper.compact ? "" : wrapper.label
        accessibleName: wrapper.label
        // The wrapper's tooltip says more than the label.
        toolTipText: ""
        Accessible.description: scanTip.text
        onClicked: AppStore.setScanToPrint(!AppStore.scanToPrint)
    }

    // Measure only: the button with either label.
    AppButton {
        id: measureOff

        visible: false
        iconName: "radio"
        text: Translator.t("participants.scanToPrint")
    }
    AppButton {
        id: measureOn

        visible: false
        iconName: "radio"
        text: Translator.t("participants.scanning")
    }

    HoverHandler {
        id: scanHover
    }
    AppToolTip {
        id: scanTip

        visible: scanHover.hovered
        text: AppStore.isOnline ? (wrapper.compact ? wrapper.label + " — " : "")
                                  + Translator.t("participants.scanToPrintHint")
                                : Translator.t("participants.scanOffline")
    }
}
