import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The button of every screen. `kind`: "primary", "outline", "ghost" or "destructive".
// Without text it is a square icon button whose `accessibleName` is also its tooltip (unless
// `toolTipText` says otherwise; a text button shows `toolTipText` when set), on hover and on
// keyboard focus.
// `busy` replaces the icon by a spinner; `highlighted` marks an outline button as switched on;
// `iconPulsing` makes the icon pulse.
Button {
    id: control

    property string kind: "outline"
    property string iconName
    property bool busy: false
    property bool iconPulsing: false
    property string accessibleName: text
    property string toolTipText: iconOnly ? accessibleName : ""
    // The icon's colour where it carries a meaning of its own (a green check).
    property color iconColor: textColor
    // A click hides the tooltip until the pointer leaves, so it never covers what the click opened.
    property bool toolTipDismissed: false
    readonly property bool iconOnly: text.length === 0

    readonly property color fillColor: kind === "primary" ? Theme.primary
                                     : kind === "destructive" ? Theme.destructive
                                     : highlighted ? Theme.mutedBackground
                                     : kind === "ghost" ? Theme.transparent : Theme.background
    readonly property color textColor: kind === "primary" ? Theme.primaryForeground
                                     : kind === "destructive" ? Theme.destructiveForeground : Theme.foreground

    implicitHeight: Theme.controlHeight
    implicitWidth: iconOnly ? Theme.controlHeight
                            : Math.max(Theme.controlHeight, implicitContentWidth + leftPadding + rightPadding)
    leftPadding: iconOnly ? 0 : Theme.buttonPadding
    rightPadding: iconOnly ? 0 : Theme.buttonPadding
    topPadding: 0
    bottomPadding: 0
    font.pixelSize: Theme.fontBody
    font.weight: Theme.weightMedium
    opacity: enabled ? 1 : Theme.disabledOpacity
    focusPolicy: Qt.StrongFocus
    hoverEnabled: enabled

    Accessible.name: accessibleName
    // Hidden, it leaves the accessibility tree (a card a list keeps for reuse).
    Accessible.ignored: !visible
    onPressed: toolTipDismissed = true
    onHoveredChanged: if (!hovered) toolTipDismissed = false

    AppToolTip {
        shown: (control.hovered && !control.toolTipDismissed || control.visualFocus) && text.length > 0
        text: control.toolTipText
    }

    contentItem: Item {
        implicitWidth: row.implicitWidth
        implicitHeight: row.implicitHeight

        RowLayout {
            id: row

            anchors.centerIn: parent
            width: Math.min(implicitWidth, parent.width)
            spacing: Theme.iconGap

            // Made only while busy: lists hold many buttons that never are.
            Loader {
                visible: control.busy
                active: control.busy
                Layout.alignment: Qt.AlignVCenter

                sourceComponent: Spinner {
                    color: control.textColor
                }
            }
            PulsingIcon {
                visible: !control.busy && control.iconName.length > 0
                name: control.iconName
                color: control.iconColor
                pulsing: control.iconPulsing
                Layout.alignment: Qt.AlignVCenter
            }
            Label {
                textFormat: Text.PlainText
                Accessible.ignored: !visible
                visible: !control.iconOnly
                text: control.text
                font: control.font
                color: control.textColor
                elide: Text.ElideRight
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignVCenter
            }
        }
    }

    background: Rectangle {
        implicitHeight: Theme.controlHeight
        radius: Theme.radius
        color: {
            if (!control.enabled)
                return control.fillColor
            if (control.kind === "ghost" || control.kind === "outline") {
                if (control.down)
                    return Qt.darker(Theme.mutedBackground, 1.04)
                if (control.hovered)
                    return Theme.mutedBackground
                return control.fillColor
            }
            if (control.down)
                return Theme.pressed(control.fillColor)
            if (control.hovered)
                return Theme.hovered(control.fillColor)
            return control.fillColor
        }
        border.width: control.kind === "outline" ? Theme.borderWidth : 0
        border.color: control.highlighted ? Theme.primary : Theme.input

        Behavior on color { ColorAnimation { duration: Theme.durationFast } }

        FocusRing {
            visible: control.visualFocus
        }
    }
}
