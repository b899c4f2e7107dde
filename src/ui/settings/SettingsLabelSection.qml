import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tessaly
import Tessaly.Core

// The label: its size, copies, colour and rotation, and the reprint guard.
ColumnLayout {
    // The screen's view model.
    property SettingsViewModel settings

    // A language switch rebuilds the drop-down's list, which resets its selection: show the
    // stored choice again once the new list is in.
    Connections {
        target: Translator
        function onLanguageChanged() { Qt.callLater(() => labelSizeSelect.currentIndex = Qt.binding(() => settings.labelSizeIndex)) }
    }

    // What a size field below 1 mm says under it (the stored size stays as it was).
    component SizeMessage: Label {
        property AppTextField field
        readonly property bool shown: !!field && field.text.length > 0 && parseInt(field.text, 10) < 1

        visible: shown
        textFormat: Text.PlainText
        text: Translator.t("settings.labelSizeTooSmall")
        font.pixelSize: Theme.fontCaption
        color: Theme.destructive
        wrapMode: Text.Wrap
        Layout.fillWidth: true
        Accessible.role: Accessible.AlertMessage
        Accessible.name: text
    }

    spacing: Theme.space6
    Layout.fillWidth: true

    // Label size.
    ColumnLayout {
        spacing: Theme.space2
        Layout.fillWidth: true
        SettingsFieldLabel { text: Translator.t("settings.labelSize") }
        AppSelect {
            id: labelSizeSelect

            objectName: "labelSizeSelect"
            // The preset names are fixed texts; the custom entry is translated.
            model: settings.labelSizeNames.concat([Translator.t("settings.labelSizeCustom")])
            currentIndex: settings.labelSizeIndex
            accessibleName: Translator.t("settings.labelSize")
            Layout.fillWidth: true
            onActivated: index => settings.chooseLabelSize(index)
        }
        Loader {
            active: settings.customSizeShown
            visible: active
            Layout.fillWidth: true
            sourceComponent: ColumnLayout {
                spacing: Theme.space2
                // Whole millimetres, or empty (no sign); below 1 mm is not taken and says so
                // under its field.
                RegularExpressionValidator {
                    id: wholeMillimetres
                    regularExpression: /[0-9]{0,4}/
                }
                RowLayout {
                    spacing: Theme.space4
                    Layout.fillWidth: true
                    ColumnLayout {
                        spacing: Theme.space1
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        Layout.alignment: Qt.AlignTop
                        AppTextField {
                            id: widthField

                            objectName: "labelWidthField"
                            label: Translator.t("settings.labelWidth")
                            inputMethodHints: Qt.ImhDigitsOnly
                            validator: wholeMillimetres
                            Layout.fillWidth: true
                            // Starts with the current size; each keystroke saves.
                            Component.onCompleted: text = settings.labelWidthText
                        }
                        SizeMessage { objectName: "labelWidthMessage"; field: widthField }
                    }
                    ColumnLayout {
                        spacing: Theme.space1
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        Layout.alignment: Qt.AlignTop
                        AppTextField {
                            id: heightField

                            objectName: "labelHeightField"
                            label: Translator.t("settings.labelHeight")
                            inputMethodHints: Qt.ImhDigitsOnly
                            validator: wholeMillimetres
                            Layout.fillWidth: true
                            Component.onCompleted: text = settings.labelHeightText
                        }
                        SizeMessage { objectName: "labelHeightMessage"; field: heightField }
                    }
                    Connections {
                        target: widthField.field
                        function onTextEdited() { settings.editLabelWidth(widthField.text) }
                    }
                    Connections {
                        target: heightField.field
                        function onTextEdited() { settings.editLabelHeight(heightField.text) }
                    }
                }
                SettingsHint { text: Translator.t("settings.labelHeightHint") }
            }
        }
    }

    // Copies.
    ColumnLayout {
        spacing: Theme.space2
        Layout.fillWidth: true
        SettingsFieldLabel { text: Translator.t("settings.copies") }
        AppSelect {
            objectName: "copiesSelect"
            model: [1, 2, 3, 4, 5]
            currentIndex: settings.copies - 1
            accessibleName: Translator.t("settings.copies")
            Layout.fillWidth: true
            onActivated: index => settings.chooseCopies(index + 1)
        }
    }

    ColumnLayout {
        spacing: Theme.space2
        Layout.fillWidth: true
        AppSwitch {
            objectName: "blackAndWhiteCheck"
            text: Translator.t("settings.blackAndWhite")
            checked: settings.blackAndWhite
            Layout.fillWidth: true
            onToggled: settings.toggleBlackAndWhite()
        }
        ColumnLayout {
            spacing: Theme.space1
            Layout.fillWidth: true
            AppSwitch {
                objectName: "rotateCheck"
                text: Translator.t("settings.rotate")
                checked: settings.rotate
                Layout.fillWidth: true
                onToggled: settings.toggleRotate()
            }
            SettingsHint {
                // Under the switch's label, not under the switch.
                leftPadding: Theme.switchWidth + Theme.space2
                text: Translator.t("settings.rotateHint")
            }
        }
    }

    // The reprint guard: a setting of its own, not a badge setting.
    ColumnLayout {
        spacing: Theme.space1
        Layout.fillWidth: true
        AppSwitch {
            objectName: "askBeforeReprintSwitch"
            text: Translator.t("settings.askBeforeReprint")
            checked: settings.askBeforeReprint
            Layout.fillWidth: true
            onToggled: settings.toggleAskBeforeReprint()
        }
        SettingsHint {
            // Under the switch's label, not under the switch.
            leftPadding: Theme.switchWidth + Theme.space2
            text: Translator.t("settings.askBeforeReprintHint")
        }
    }
}
