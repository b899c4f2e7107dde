import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// One notice of the toast area. `kind`: "success", "info", "warning", "error" or "loading".
Item {
    id: toast

    property string kind: "info"
    property string text

    implicitWidth: Theme.toastWidth
    implicitHeight: row.implicitHeight + 2 * Theme.space4
    Accessible.role: Accessible.AlertMessage
    Accessible.name: text

    CardBackground {
        anchors.fill: parent
        radius: Theme.radius
    }

    RowLayout {
        id: row

        anchors.fill: parent
        anchors.margins: Theme.space4
        spacing: Theme.space2

        AppIcon {
            visible: toast.kind !== "loading"
            name: toast.kind === "success" ? "circle-check"
                : toast.kind === "warning" ? "triangle-alert"
                : toast.kind === "error" ? "octagon-x" : "info"
            color: toast.kind === "success" ? Theme.success
                 : toast.kind === "warning" ? Theme.amberForeground
                 : toast.kind === "error" ? Theme.destructive : Theme.foreground
            Layout.alignment: Qt.AlignTop
            Layout.topMargin: 1
        }
        Spinner {
            visible: toast.kind === "loading"
            Layout.alignment: Qt.AlignTop
            Layout.topMargin: 1
        }
        Label {
            textFormat: Text.PlainText
            text: toast.text
            color: Theme.foreground
            font.pixelSize: Theme.fontBody
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
    }
}
