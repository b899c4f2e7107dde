import QtQuick

// What the window shows while the application starts.
Item {
    Spinner {
        objectName: "loadingIndicator"
        anchors.centerIn: parent
        size: Theme.loaderSize
    }
}
