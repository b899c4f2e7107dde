pragma Singleton
import QtQuick

// Colours, sizes and type of the light palette; screens take every literal from here.
QtObject {
    readonly property color background: "#f8fafc"
    readonly property color surface: "#ffffff"
    readonly property color border: "#e2e8f0"
    readonly property color text: "#0f172a"
    readonly property color mutedText: "#64748b"
    readonly property color primary: "#3b82f6"
    readonly property color primaryText: "#ffffff"
    readonly property color danger: "#dc2626"
    readonly property color amberBackground: "#fffbeb"
    readonly property color amberBorder: "#fcd34d"
    readonly property color blueBackground: "#eff6ff"
    readonly property color blueBorder: "#93c5fd"

    readonly property int radius: 8
    readonly property int spacing: 8
    readonly property int padding: 16

    readonly property int fontSmall: 12
    readonly property int fontBody: 14
    readonly property int fontTitle: 20
    readonly property int fontHeading: 28

    readonly property string fontFamily: interRegular.status === FontLoader.Ready ? interRegular.name : "sans-serif"

    property FontLoader interRegular: FontLoader { source: "qrc:/assets/fonts/Inter-Regular.ttf" }
    property FontLoader interBold: FontLoader { source: "qrc:/assets/fonts/Inter-Bold.ttf" }
}
