import QtQuick
import QtQuick.Layouts

// The stack of toasts at the bottom right of the window, newest at the bottom. The model
// (ToastModel) decides how many are shown and for how long.
ColumnLayout {
    id: area

    property alias model: repeater.model

    objectName: "toastArea"
    width: Theme.toastWidth
    spacing: Theme.space2

    Repeater {
        id: repeater

        Toast {
            required property string toastKind
            required property string message

            objectName: "toast"
            kind: toastKind
            text: message
            Layout.fillWidth: true

            opacity: 0
            Component.onCompleted: opacity = 1
            Behavior on opacity { NumberAnimation { duration: Theme.durationFast } }
        }
    }
}
