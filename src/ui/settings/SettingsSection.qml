import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tessaly
import Tessaly.Core

// A settings section: its heading and its fields.
ColumnLayout {
    spacing: Theme.space3
    Layout.fillWidth: true
}
