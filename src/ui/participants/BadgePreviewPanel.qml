import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tessaly.Core

// The selected participant's badge in a panel along the right edge, over whatever it is placed
// on; the rest is covered by an invisible layer whose click closes the panel. Escape closes it
// (a shortcut of the screen) too. Closing, either way, emits `closed()`.
Item {
    id: root

    property var participant: ({})
    property var event: null
    property string mainColor
    property string logo
    // Where the badge stands, as the cards say it ("Printed 14:32 · Desk 2 ×2"; empty: no print
    // yet), and how its row looks (marks.look()).
    property string printedMark
    property var printLook: ({})
    // The badge is under way: the print button shows it (a click meanwhile is refused).
    property bool printing: false

    signal printRequested()
    signal closed()

    function takeFocus() { printButton.forceActiveFocus(Qt.OtherFocusReason) }

    MouseArea {
        objectName: "previewClickAway"
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        onClicked: root.closed()
        onWheel: wheel => wheel.accepted = true
    }

    Rectangle {
        objectName: "previewPanel"
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.right: parent.right
        width: Theme.previewPanelWidth
        color: Theme.background

        // The panel's own clicks stay in it.
        MouseArea {
            anchors.fill: parent
        }

        Rectangle {
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            anchors.left: parent.left
            width: Theme.borderWidth
            color: Theme.border
        }
        Rectangle {
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            anchors.right: parent.left
            width: Theme.panelShadowWidth
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: Theme.transparent }
                GradientStop { position: 1; color: Theme.shadow }
            }
        }

        Flickable {
            id: scroller

            anchors.fill: parent
            clip: true
            contentWidth: width
            contentHeight: content.implicitHeight + 2 * Theme.space6
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}

            ColumnLayout {
                id: content

                x: Theme.space6
                y: Theme.space6
                width: scroller.width - 2 * Theme.space6
                spacing: Theme.space6

                RowLayout {
                    spacing: Theme.space2
                    Layout.fillWidth: true

                    Label {
                        textFormat: Text.PlainText
                        text: Translator.t("participants.badgePreview")
                        font.pixelSize: Theme.fontCardTitle
                        font.weight: Theme.weightSemiBold
                        color: Theme.foreground
                        elide: Text.ElideRight
                        Layout.fillWidth: true
                        Accessible.role: Accessible.Heading
                    }
                    AppButton {
                        id: printButton

                        objectName: "previewPrintButton"
                        kind: "primary"
                        iconName: "printer"
                        busy: root.printing
                        text: Translator.t("participants.print")
                        onClicked: root.printRequested()
                    }
                }

                PrintStateLine {
                    objectName: "previewPrintedMark"
                    visible: root.printedMark.length > 0
                    text: root.printedMark
                    look: root.printLook
                    subject: root.participant ? ((root.participant.firstName || "") + " "
                                                 + (root.participant.lastName || "")).trim() : ""
                    fontSize: Theme.fontBody
                    Layout.fillWidth: true
                    Layout.topMargin: -Theme.space3
                    onRetryRequested: root.printRequested()
                }

                BadgePreview {
                    participant: root.participant
                    event: root.event
                    mainColor: root.mainColor
                    logo: root.logo
                    Layout.alignment: Qt.AlignHCenter
                }

                AppButton {
                    objectName: "closePreviewButton"
                    kind: "outline"
                    text: Translator.t("participants.closePreview")
                    Layout.fillWidth: true
                    onClicked: root.closed()
                }
            }
        }
    }
}
