pragma Singleton
import QtQuick

// Every colour, size, spacing, type and timing value of the interface. Screens and components
// take their values from here and hold no literals of their own.
QtObject {
    // ---- colours (light palette; the interface has no other) ----
    readonly property color background: "#ffffff"       // cards, dialogs, popovers, toasts, inputs
    readonly property color window: "#f8fafc"           // behind cards and lists
    readonly property color foreground: "#0f172a"       // body text, titles
    readonly property color mutedBackground: "#f1f5f9"  // placeholders, skeletons, initials, ghost hover
    readonly property color mutedForeground: "#64748b"  // secondary text, placeholders, loading indicator
    readonly property color border: "#e2e8f0"           // card and toast borders, dividers
    readonly property color borderHover: "#cbd5e1"      // a hovered card's border
    readonly property color input: "#cbd5e1"            // text field borders
    readonly property color checkboxBorder: "#64748b"   // an unchecked box, 4.8:1 on white (at least 3:1)
    readonly property color ring: "#3b82f6"             // keyboard focus, the selected card
    readonly property color primary: "#0f172a"
    readonly property color primaryForeground: "#ffffff"
    readonly property color destructive: "#dc2626"
    readonly property color destructiveForeground: "#ffffff"
    readonly property color success: "#16a34a"
    readonly property color amberBackground: "#fffbeb"
    readonly property color amberBorder: "#fde68a"
    readonly property color amberForeground: "#92400e"
    readonly property color blueBackground: "#eff6ff"
    readonly property color blueBorder: "#bfdbfe"
    readonly property color blueForeground: "#1e40af"
    readonly property color shadow: Qt.rgba(0, 0, 0, 0.08)
    readonly property color shadowSoft: Qt.rgba(0, 0, 0, 0.04)
    readonly property color transparent: "transparent"

    // Hover and pressed shades of a filled colour: dark fills lighten, light fills darken, so the
    // change stays visible on the near-black primary.
    function hovered(c) { return c.hslLightness < 0.3 ? Qt.lighter(c, 1.6) : Qt.darker(c, 1.08) }
    function pressed(c) { return c.hslLightness < 0.3 ? Qt.lighter(c, 2.0) : Qt.darker(c, 1.14) }

    // ---- shape ----
    readonly property int radius: 8
    readonly property int radiusLarge: 12               // cards and dialogs
    readonly property int borderWidth: 1
    readonly property int focusRingWidth: 2
    readonly property int focusRingGap: 1               // space between a control and its ring
    readonly property int shadowOffset: 1

    // ---- spacing (4 px grid) ----
    readonly property int space1: 4
    readonly property int space2: 8
    readonly property int space3: 12
    readonly property int space4: 16
    readonly property int space6: 24
    readonly property int space8: 32
    readonly property int space12: 48
    readonly property int labelGap: 6                   // a field's label above the field

    // ---- type ----
    readonly property string fontFamily: "Tessaly Inter"
    readonly property int fontCaption: 12
    readonly property int fontBody: 14
    readonly property int fontCardTitle: 16
    readonly property int fontScreenTitle: 20
    readonly property int fontLoginTitle: 24
    readonly property int weightRegular: Font.Normal    // 400
    readonly property int weightMedium: Font.Medium     // 500
    readonly property int weightSemiBold: Font.DemiBold // 600

    // ---- sizes ----
    readonly property int controlHeight: 36
    readonly property int controlPadding: 12            // inside text fields and selects
    readonly property int buttonPadding: 16
    readonly property int iconSizeSmall: 14
    readonly property int iconSize: 16
    readonly property int iconSizeLarge: 20
    readonly property int iconGap: 8                    // an icon before a label
    readonly property int loaderSize: 32                // the shell's loading indicator
    readonly property int headerHeight: 80
    readonly property int headerPadding: 32
    readonly property int headerTitleMinWidth: 240      // the header's buttons go icon-only before less
    readonly property int headerProgressHeight: 3       // the day's progress along the header's edge
    readonly property int pillHeight: 28
    readonly property int checkboxSize: 16
    readonly property int selectWidth: 200
    readonly property int switchWidth: 36
    readonly property int switchHeight: 20
    readonly property int avatarSize: 40
    readonly property int toastWidth: 356
    readonly property int toastMargin: 24
    readonly property int loginCardWidth: 400
    readonly property int loginLogoSize: 48
    readonly property int eventCardMinWidth: 340
    readonly property int eventCardHeight: 112
    readonly property int eventImageSize: 64
    readonly property int eventProgressWidth: 84        // "312 of 480 printed" over two lines
    readonly property int contentMaxWidth: 1280
    readonly property int messageMaxWidth: 480          // failure texts and empty states
    readonly property int toolTipMaxWidth: 320
    readonly property int toolTipDelay: 500
    readonly property int minWindowWidth: 960
    readonly property int minWindowHeight: 680
    readonly property int windowWidth: 1280
    readonly property int windowHeight: 960

    // ---- badge preview, settings and wizard ----
    readonly property color destructiveBackground: "#fef2f2" // the preview's failure box
    readonly property color destructiveBorder: "#fecaca"
    readonly property int previewWidth: 350             // the badge box
    readonly property int previewColumnWidth: 380       // the settings screen's preview column
    readonly property int settingsContentMaxWidth: 1200
    readonly property int wizardWidth: 520
    readonly property int wizardStepHeight: 650         // the tallest step, placed centred; the others align to its top
    readonly property int stepIconSize: 56              // the wizard's round step icon
    readonly property int stepNumberSize: 24            // the numbers of the certificate steps
    readonly property int templateCardHeight: 112

    // ---- participants ----
    readonly property int previewPanelWidth: 400        // the selected participant's badge panel
    readonly property int panelShadowWidth: 12          // the soft edge left of that panel
    readonly property int participantCardMinWidth: 340
    readonly property int participantCardHeight: 88
    readonly property int emptyIconField: 48            // the round field of an empty list's icon
    readonly property int skeletonLineHeight: 12        // a text line's placeholder bar
    readonly property int dialogWidth: 480
    readonly property int reprintDialogWidth: 420
    readonly property int dialogTitleSize: 18
    readonly property int missedScansListHeight: 320    // the missed scans dialog scrolls beyond this
    readonly property int scanFeedRowHeight: 24         // a row of the scans panel
    readonly property int scanFeedTimeWidth: 64         // its time column
    readonly property int scanFeedNameWidth: 280        // its name column at most
    readonly property color dialogScrim: Qt.rgba(0, 0, 0, 0.4) // behind a modal dialog

    // ---- motion ----
    readonly property int durationFast: 150             // hover and fades
    readonly property int pulseDuration: 1000           // half a skeleton pulse (2 s in all)
    readonly property int spinDuration: 1000            // one turn of a spinner
    readonly property real disabledOpacity: 0.5
    readonly property real pulseLowOpacity: 0.5
    // The scan-to-print mark's pulse: the same 2 s between full and half opacity, in steps.
    readonly property int pulseSteps: 8
    readonly property int pulseStepDuration: 2 * pulseDuration / pulseSteps
    function pulseOpacity(step) {
        const swing = (1 - pulseLowOpacity) / 2
        return 1 - swing + swing * Math.cos(2 * Math.PI * step / pulseSteps)
    }

    // An icon of the outline set by name, e.g. icon("calendar").
    function icon(name) { return "qrc:/assets/icons/lucide/" + name + ".svg" }
    readonly property url appIcon: "qrc:/assets/icons/tessaly.svg"

    // The interface's own copy of Inter, under a family name no installed font can take over.
    property list<FontLoader> fonts: [
        FontLoader { source: "qrc:/assets/fonts/ui/TessalyInter-Regular.ttf" },
        FontLoader { source: "qrc:/assets/fonts/ui/TessalyInter-Medium.ttf" },
        FontLoader { source: "qrc:/assets/fonts/ui/TessalyInter-SemiBold.ttf" },
        FontLoader { source: "qrc:/assets/fonts/ui/TessalyInter-Bold.ttf" }
    ]
}
