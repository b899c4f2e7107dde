import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tessaly.Core

// One participant of the list: round picture (initials without one, or when it fails), name,
// "position • company", a quiet mark once a badge was printed ("Printed 14:32 ×2") and a print
// button. A click beside the button (or Enter, Space) selects
// the participant; the button prints without selecting.
Card {
    id: card

    property string name
    property string initials
    property string picture
    property string detail
    property string participantId
    // Empty while the participant has no print.
    property string printedMark

    signal activated()
    signal printRequested()

    objectName: "participantCard"
    hoverable: true
    padding: Theme.space6
    topPadding: Theme.space6
    bottomPadding: Theme.space6
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.Button
    // A participant without a name is still named: by the card's second line, else the id.
    Accessible.name: name.length > 0 ? name : detail.length > 0 ? detail : participantId
    Accessible.description: printedMark.length > 0 ? detail + ", " + printedMark : detail
    Accessible.onPressAction: card.activated()
    Keys.onReturnPressed: card.activated()
    Keys.onEnterPressed: card.activated()
    Keys.onSpacePressed: card.activated()

    FocusRing {
        visible: card.activeFocus && card.focusReason !== Qt.MouseFocusReason
        controlRadius: Theme.radiusLarge
        z: 1
    }

    MouseArea {
        anchors.fill: parent
        anchors.margins: -card.padding
        cursorShape: Qt.PointingHandCursor
        onClicked: card.activated()
    }

    RowLayout {
        anchors.fill: parent
        spacing: Theme.space4

        Avatar {
            source: card.picture
            name: card.name
            initials: card.initials
            Layout.alignment: Qt.AlignVCenter
        }

        ColumnLayout {
            spacing: 2
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter

            RowLayout {
                spacing: Theme.space2
                Layout.fillWidth: true

                Label {
                    textFormat: Text.PlainText
                    objectName: "participantName"
                    text: card.name
                    font.pixelSize: Theme.fontCardTitle
                    font.weight: Theme.weightSemiBold
                    color: Theme.foreground
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    Layout.fillWidth: true
                }
                // Made only for participants with a print: most cards have none.
                Loader {
                    active: card.printedMark.length > 0
                    visible: active
                    Layout.alignment: Qt.AlignVCenter
                    Layout.maximumWidth: card.availableWidth / 2

                    sourceComponent: PrintedMark {
                        objectName: "printedMark"
                        text: card.printedMark
                    }
                }
            }
            Label {
                textFormat: Text.PlainText
                objectName: "participantDetail"
                visible: text.length > 0
                text: card.detail
                font.pixelSize: Theme.fontBody
                color: Theme.mutedForeground
                elide: Text.ElideRight
                maximumLineCount: 1
                Layout.fillWidth: true
            }
        }

        AppButton {
            objectName: "printCardButton"
            kind: "outline"
            iconName: "printer"
            accessibleName: Translator.t("participants.print") + " \u2013 " + card.Accessible.name
            toolTipText: Translator.t("participants.print")
            onClicked: card.printRequested()
            Layout.alignment: Qt.AlignVCenter
        }
    }
}
