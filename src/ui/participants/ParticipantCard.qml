import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tessaly.Core

// One participant of the list: round picture (initials without one, or when it fails), name,
// "position • company", a quiet check once a badge was printed (its tooltip: "Printed 14:32 ×2")
// and a print button. A click beside the button (or Enter, Space) selects the participant; the
// button prints without selecting. Texts cut with "…" show whole on hover and while the card has
// the keyboard focus.
Card {
    id: card

    property string name
    property string initials
    property string picture
    property string detail
    property string participantId
    // Empty while the participant has no print.
    property string printedMark
    // The badge is under way: the print button shows it (a click meanwhile is refused).
    property bool printing: false
    readonly property bool keyboardFocus: activeFocus && focusReason !== Qt.MouseFocusReason

    signal activated()
    signal printRequested()

    objectName: "participantCard"
    hoverable: true
    padding: Theme.space6
    topPadding: Theme.space6
    bottomPadding: Theme.space6
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.Button
    Accessible.ignored: !visible
    // A participant without a name is still named: by the card's second line, else the id.
    Accessible.name: name.length > 0 ? name : detail.length > 0 ? detail : participantId
    Accessible.description: printedMark.length > 0 ? detail + ", " + printedMark : detail
    Accessible.onPressAction: card.activated()
    Keys.onReturnPressed: card.activated()
    Keys.onEnterPressed: card.activated()
    Keys.onSpacePressed: card.activated()

    FocusRing {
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

            RowLayout {
                spacing: Theme.space2
                Layout.fillWidth: true

                ElidedLabel {
                    objectName: "participantName"
                    text: card.name
                    showWhole: card.keyboardFocus
                    font.pixelSize: Theme.fontCardTitle
                    font.weight: Theme.weightSemiBold
                    color: Theme.foreground
                    Layout.fillWidth: true
                }
                // The check alone keeps the name's room; its time and count are in the tooltip.
                // Kept on every card and hidden without a print: a filter switch changes the
                // prints of every card shown, and making and dropping the mark each time cost more.
                AppIcon {
                    property string text: card.printedMark

                    objectName: "printedMark"
                    visible: text.length > 0
                    name: "circle-check"
                    color: Theme.success
                    Accessible.ignored: !visible
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    Layout.alignment: Qt.AlignVCenter

                    HoverHandler {
                        id: markHover
                    }
                    // Made on the first hover: most marks are never pointed at, and a tooltip
                    // for each card would be made again whenever the list changes.
                    Loader {
                        anchors.fill: parent
                        active: markHover.hovered
                        sourceComponent: AppToolTip {
                            shown: true
                            text: card.printedMark
                        }
                    }
                }
            }
            ElidedLabel {
                objectName: "participantDetail"
                visible: text.length > 0
                text: card.detail
                showWhole: card.keyboardFocus
                tipBelow: true
                font.pixelSize: Theme.fontBody
                color: Theme.mutedForeground
                Layout.fillWidth: true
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
