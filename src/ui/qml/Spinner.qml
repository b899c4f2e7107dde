import QtQuick
import Tessaly.Core
import QtQuick.Controls

// The loading indicator.
BusyIndicator {
    running: visible
    implicitWidth: 48
    implicitHeight: 48
    Accessible.name: Translator.t("common.loading")
}
