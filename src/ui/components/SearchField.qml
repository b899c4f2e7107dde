import QtQuick
import QtQuick.Controls

// A search field with a magnifier before the text; its placeholder is its accessible name. With
// text in it, a clear (×) button at its end and Escape empty it; both count as an edit
// (`textEdited`), like typing.
TextField {
    id: field

    // The clear button's accessible name and tooltip.
    property string clearName

    function clearSearch() {
        if (text.length === 0)
            return
        clear()
        textEdited()
    }

    // Text typed while the keyboard was elsewhere: it goes in at the cursor (over a selection),
    // as if typed here, and the field takes the keyboard.
    function typeIn(typed) {
        forceActiveFocus(Qt.ShortcutFocusReason)
        if (selectedText.length > 0)
            remove(selectionStart, selectionEnd)
        insert(cursorPosition, typed)
        textEdited()
    }

    implicitHeight: Theme.controlHeight
    leftPadding: Theme.controlPadding + Theme.iconSize + Theme.iconGap
    rightPadding: text.length > 0 ? clearButton.width + Theme.space2 : Theme.controlPadding
    topPadding: 0
    bottomPadding: 0
    verticalAlignment: TextInput.AlignVCenter
    font.pixelSize: Theme.fontBody
    color: Theme.foreground
    placeholderTextColor: Theme.mutedForeground
    selectionColor: Theme.ring
    selectedTextColor: Theme.primaryForeground
    selectByMouse: true
    Accessible.name: placeholderText

    // Escape with nothing typed is left to the screen.
    Keys.onEscapePressed: event => {
        event.accepted = text.length > 0
        clearSearch()
    }

    background: Rectangle {
        radius: Theme.radius
        color: Theme.background
        border.width: Theme.borderWidth
        border.color: Theme.input

        AppIcon {
            x: Theme.controlPadding
            anchors.verticalCenter: parent.verticalCenter
            name: "search"
            color: Theme.mutedForeground
        }

        FocusRing {
            visible: field.activeFocus
        }
    }

    AppButton {
        id: clearButton

        objectName: "searchClear"
        visible: field.text.length > 0
        width: Theme.controlHeight - Theme.space2
        height: width
        anchors.right: parent.right
        anchors.rightMargin: Theme.space1
        anchors.verticalCenter: parent.verticalCenter
        kind: "ghost"
        iconName: "x"
        accessibleName: field.clearName
        // The field keeps the keyboard: a click clears and typing goes on.
        focusPolicy: Qt.NoFocus
        onClicked: field.clearSearch()
    }
}
