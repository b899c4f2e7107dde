import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tessaly.Core

// The pill that says the system is offline.
Rectangle {
    implicitWidth: row.implicitWidth + 2 * Theme.space3
    implicitHeight: Theme.pillHeight
    radius: Theme.pillHeight / 2
    color: Theme.amberBackground
    border.width: Theme.borderWidth
    border.color: Theme.amberBorder
    Accessible.role: Accessible.StaticText
    Accessible.name: label.text

    RowLayout {
        id: row

        anchors.centerIn: parent
        spacing: Theme.labelGap

        AppIcon {
            name: "wifi-off"
            size: Theme.fontBody
            color: Theme.amberForeground
        }
        Label {
            id: label
            textFormat: Text.PlainText

            text: Translator.t("common.offline")
            color: Theme.amberForeground
            font.pixelSize: Theme.fontCaption
            font.weight: Theme.weightMedium
        }
    }
}
