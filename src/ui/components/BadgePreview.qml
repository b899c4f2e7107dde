import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Tessaly

// The badge that printing would produce, in a white box of the page's proportions: a pulsing
// placeholder until the first page, the failure text in a red box when a build fails.
Item {
    id: preview

    property var participant: ({})
    property var event: null
    property string mainColor
    property string logo
    readonly property int status: previewModel.status

    implicitWidth: previewModel.boxSize.width
    implicitHeight: previewModel.boxSize.height
    Accessible.role: Accessible.Graphic
    Accessible.name: "Badge preview"

    BadgePreviewModel {
        id: previewModel

        objectName: "badgePreviewModel"
        participant: preview.participant
        event: preview.event
        mainColor: preview.mainColor
        logo: preview.logo
        boxWidth: Theme.previewWidth
        pixelRatio: Screen.devicePixelRatio
    }

    CardBackground {
        anchors.fill: parent
        radius: Theme.radius
        visible: previewModel.status !== BadgePreviewModel.Failed
    }

    Skeleton {
        objectName: "previewPlaceholder"
        anchors.fill: parent
        visible: previewModel.status === BadgePreviewModel.Waiting
    }

    BadgePage {
        objectName: "previewPage"
        anchors.fill: parent
        radius: Theme.radius
        image: previewModel.page
        visible: previewModel.status === BadgePreviewModel.Showing
    }

    Rectangle {
        objectName: "previewFailure"
        anchors.fill: parent
        visible: previewModel.status === BadgePreviewModel.Failed
        radius: Theme.radius
        color: Theme.destructiveBackground
        border.width: Theme.borderWidth
        border.color: Theme.destructiveBorder

        Label {
            textFormat: Text.PlainText
            anchors.fill: parent
            anchors.margins: Theme.space4
            // A fixed text, the same in both languages.
            text: "Preview failed: " + previewModel.errorMessage
            color: Theme.destructive
            font.pixelSize: Theme.fontCaption
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            wrapMode: Text.Wrap
        }
    }
}
