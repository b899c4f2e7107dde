import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tessaly
import Tessaly.Core

// A small text-only button under a step's main buttons.
AppButton {
    kind: "ghost"
    font.pixelSize: Theme.fontCaption
    Layout.alignment: Qt.AlignHCenter
    Layout.maximumWidth: parent ? parent.width : implicitWidth
}
