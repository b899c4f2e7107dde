import QtQuick
import QtQuick.Layouts
import Tessaly.Core

// Placeholder participant cards filling a grid while its list loads: the cards' size, gaps and
// columns, so nothing moves when the real ones come. Each holds a pulsing round picture and two
// pulsing text lines.
Item {
    id: skeletons

    property int columns: 1

    // Laid out like the list's cells: half a gap beyond either side.
    readonly property real cellWidth: (width + Theme.space4) / columns
    readonly property int rows: Math.ceil(height / (Theme.participantCardHeight + Theme.space4))

    clip: true
    Accessible.role: Accessible.Animation
    Accessible.name: Translator.t("common.loading")

    Repeater {
        model: skeletons.visible ? skeletons.columns * skeletons.rows : 0

        delegate: CardBackground {
            required property int index

            x: (index % skeletons.columns) * skeletons.cellWidth
            y: Math.floor(index / skeletons.columns) * (Theme.participantCardHeight + Theme.space4)
            width: skeletons.cellWidth - Theme.space4
            height: Theme.participantCardHeight
            radius: Theme.radiusLarge

            RowLayout {
                anchors.fill: parent
                anchors.margins: Theme.space6
                spacing: Theme.space4

                Skeleton {
                    radius: width / 2
                    Layout.preferredWidth: Theme.avatarSize
                    Layout.preferredHeight: Theme.avatarSize
                }
                ColumnLayout {
                    spacing: Theme.space2
                    Layout.fillWidth: true

                    // A name and a longer second line.
                    Skeleton {
                        Layout.preferredHeight: Theme.skeletonLineHeight
                        Layout.fillWidth: true
                        Layout.rightMargin: 2 * Theme.space12
                    }
                    Skeleton {
                        Layout.preferredHeight: Theme.skeletonLineHeight
                        Layout.fillWidth: true
                        Layout.rightMargin: Theme.space6
                    }
                }
                Skeleton {
                    Layout.preferredWidth: Theme.controlHeight
                    Layout.preferredHeight: Theme.controlHeight
                }
            }
        }
    }
}
