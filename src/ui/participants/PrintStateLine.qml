import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tessaly.Core

// Where a participant's badge stands, in one quiet line: the icon and the words of its row of the
// print-state table ("Printed 2:37 PM · Desk 2 ×2", "Printing…", "Failed — Retry"). A failed
// print offers "Retry", one click that prints again. Empty words: nothing is shown.
RowLayout {
    id: line

    // The words of the state, and how its row of the table looks (participants.marks.look():
    // icon, Theme colour, retry).
    property alias text: label.text
    property var look: ({})
    property int fontSize: Theme.fontCaption
    // Whose badge: the retry button's accessible name says it.
    property string subject
    readonly property string iconName: look.icon || ""
    readonly property string tone: look.tone || "mutedForeground"
    readonly property bool retryable: look.retry === true
    // A loader turns.
    readonly property bool printing: iconName === "loader-circle"
    // The words as read out: "Failed — Retry" with its button.
    readonly property string spokenText: retryable ? text + " \u2014 " + Translator.t("common.retry") : text

    signal retryRequested()

    spacing: Theme.space1
    Accessible.role: Accessible.StaticText
    Accessible.name: spokenText
    Accessible.ignored: !visible

    AppIcon {
        id: icon

        name: line.iconName
        size: line.fontSize > Theme.fontCaption ? Theme.iconSize : Theme.iconSizeSmall
        color: Theme[line.tone]
        visible: name.length > 0
        Layout.alignment: Qt.AlignVCenter

        RotationAnimator on rotation {
            running: line.printing && line.visible
            from: 0
            to: 360
            duration: Theme.spinDuration
            loops: Animation.Infinite
            onRunningChanged: if (!running) icon.rotation = 0
        }
    }
    Label {
        id: label

        textFormat: Text.PlainText
        font.pixelSize: line.fontSize
        color: line.retryable ? Theme.destructive : Theme.mutedForeground
        elide: Text.ElideRight
        maximumLineCount: 1
        Accessible.ignored: true
        Layout.fillWidth: !line.retryable
        Layout.alignment: Qt.AlignVCenter
    }
    Label {
        visible: line.retryable
        textFormat: Text.PlainText
        text: "\u2014"
        font.pixelSize: line.fontSize
        color: Theme.destructive
        Accessible.ignored: true
        Layout.alignment: Qt.AlignVCenter
    }
    // "Retry" as a link: quiet in the line, a button to the keyboard and the screen reader.
    TextLinkButton {
        objectName: "retryPrintButton"
        visible: line.retryable
        text: Translator.t("common.retry")
        accessibleName: line.subject.length > 0 ? text + " \u2013 " + line.subject : text
        color: Theme.destructive
        fontSize: line.fontSize
        onClicked: line.retryRequested()
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignVCenter
    }
}
