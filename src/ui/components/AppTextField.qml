import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A text field with its label above it; the label is also the field's accessible name.
ColumnLayout {
    id: root

    property alias label: caption.text
    property alias text: input.text
    property alias placeholderText: input.placeholderText
    property alias echoMode: input.echoMode
    property alias inputMethodHints: input.inputMethodHints
    property alias readOnly: input.readOnly
    property alias validator: input.validator
    property alias field: input
    property string hint

    signal accepted()

    function focusField() { input.forceActiveFocus(Qt.TabFocusReason) }

    spacing: Theme.labelGap

    Label {
        id: caption
        textFormat: Text.PlainText

        visible: text.length > 0
        font.pixelSize: Theme.fontBody
        font.weight: Theme.weightMedium
        color: Theme.foreground
        elide: Text.ElideRight
        Layout.fillWidth: true
    }

    TextField {
        id: input

        implicitHeight: Theme.controlHeight
        leftPadding: Theme.controlPadding
        rightPadding: Theme.controlPadding
        topPadding: 0
        bottomPadding: 0
        verticalAlignment: TextInput.AlignVCenter
        font.pixelSize: Theme.fontBody
        color: Theme.foreground
        placeholderTextColor: Theme.mutedForeground
        selectionColor: Theme.ring
        selectedTextColor: Theme.primaryForeground
        selectByMouse: true
        passwordCharacter: "\u2022"
        Layout.fillWidth: true
        Accessible.name: caption.text
        Accessible.description: root.hint

        onAccepted: root.accepted()

        background: Rectangle {
            radius: Theme.radius
            color: Theme.background
            border.width: Theme.borderWidth
            border.color: Theme.input
            opacity: input.enabled ? 1 : Theme.disabledOpacity

            FocusRing {
                visible: input.activeFocus
            }
        }
    }

    Label {
        textFormat: Text.PlainText
        visible: root.hint.length > 0
        text: root.hint
        font.pixelSize: Theme.fontCaption
        color: Theme.mutedForeground
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }
}
