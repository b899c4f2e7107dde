import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tessaly.Core

// One participant of the list: round picture (initials without one, or when it fails), name,
// "position • company", the line that says where the badge is ("Printed 2:37 PM · Desk 2",
// "Failed — Retry": see PrintStateLine) and a print button. A click beside the button (or Enter,
// Space) selects the participant; the button prints without selecting, and so does a failed
// print's Retry. Texts cut with "…" show whole on hover and while the card has the keyboard
// focus.
Card {
    id: card

    property string name
    property string initials
    property string picture
    property string detail
    property string participantId
    // The words of the badge's state (empty: none yet) and how its row looks (marks.look()).
    property string printedMark
    property var printLook: ({})
    // The badge is under way: the print button shows it (a click meanwhile is refused).
    property bool printing: false
    readonly property bool keyboardFocus: activeFocus && focusReason !== Qt.MouseFocusReason

    signal activated()
    signal printRequested()

    objectName: "participantCard"
    hoverable: true
    padding: Theme.space6
    // Three lines in the card's height.
    topPadding: Theme.space4
    bottomPadding: Theme.space4
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.Button
    Accessible.ignored: !visible
    // A participant without a name is still named: by the card's second line, else the id.
    Accessible.name: name.length > 0 ? name : detail.length > 0 ? detail : participantId
    Accessible.description: stateLine.spokenText.length > 0
                            ? (detail.length > 0 ? detail + ", " : "") + stateLine.spokenText : detail
    Accessible.onPressAction: card.activated()
    Keys.onReturnPressed: card.activated()
    Keys.onEnterPressed: card.activated()
    Keys.onSpacePressed: card.activated()

    // Around the card's edge, not its content.
    FocusRing {
        parent: card
        visible: card.keyboardFocus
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

            ElidedLabel {
                objectName: "participantName"
                text: card.name
                showWhole: card.keyboardFocus
                font.pixelSize: Theme.fontCardTitle
                font.weight: Theme.weightSemiBold
                color: Theme.foreground
                Layout.fillWidth: true
            }
            ElidedLabel {
                objectName: "participantDetail"
                visible: text.length > 0
                text: card.detail
                showWhole: card.keyboardFocus
                tipBelow: true
                // Below the state line, which stays readable.
                tipBelowGap: Theme.space1 + stateRoom.height + parent.spacing
                font.pixelSize: Theme.fontBody
                color: Theme.mutedForeground
                Layout.fillWidth: true
            }
            // Its room is kept without a print, so the names of a row of cards line up.
            Item {
                id: stateRoom

                implicitHeight: Math.ceil(captionMetrics.height)
                Layout.fillWidth: true

                FontMetrics {
                    id: captionMetrics

                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontCaption
                }

                PrintStateLine {
                    id: stateLine

                    objectName: "printedMark"
                    width: parent.width
                    anchors.verticalCenter: parent.verticalCenter
                    visible: text.length > 0
                    text: card.printedMark
                    look: card.printLook
                    subject: card.Accessible.name
                    onRetryRequested: card.printRequested()
                }
            }
        }

        AppButton {
            objectName: "printCardButton"
            kind: "outline"
            iconName: "printer"
            busy: card.printing
            accessibleName: Translator.t("participants.print") + " \u2013 " + card.Accessible.name
            toolTipText: Translator.t("participants.print")
            onClicked: card.printRequested()
            Layout.alignment: Qt.AlignVCenter
        }
    }
}
