import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tessaly
import Tessaly.Core

// The badge sections: template, elements and date format.
ColumnLayout {
    // The screen's view model.
    property SettingsViewModel settings

    // A language switch rebuilds the drop-down's list, which resets its selection: show the
    // stored choice again once the new list is in.
    Connections {
        target: Translator
        function onLanguageChanged() { Qt.callLater(() => dateFormatSelect.currentIndex = Qt.binding(() => settings.dateFormatIndex)) }
    }

    spacing: Theme.space8
    Layout.fillWidth: true

    // 2. Template
    SettingsSection {
        SettingsHeading { text: Translator.t("settings.template") }
        GridLayout {
            columns: 2
            columnSpacing: Theme.space4
            rowSpacing: Theme.space4
            Layout.fillWidth: true

            Repeater {
                model: settings.templates

                delegate: AbstractButton {
                    id: templateCard

                    required property var modelData
                    readonly property bool selected: settings.templateId === modelData.id

                    objectName: "template-" + modelData.id
                    checkable: true
                    checked: selected
                    focusPolicy: Qt.StrongFocus
                    hoverEnabled: true
                    padding: Theme.space4
                    implicitHeight: Math.max(Theme.templateCardHeight, implicitContentHeight + topPadding + bottomPadding)
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.preferredWidth: 1
                    Accessible.role: Accessible.RadioButton
                    Accessible.name: modelData.name
                    Accessible.description: modelData.description
                    onClicked: settings.chooseTemplate(modelData.id)

                    background: CardBackground {
                        radius: Theme.radiusLarge
                        borderColor: templateCard.selected ? Theme.ring
                                   : templateCard.hovered ? Theme.borderHover : Theme.border
                        borderWidth: templateCard.selected ? Theme.focusRingWidth : Theme.borderWidth
                        FocusRing {
                            visible: templateCard.visualFocus
                            controlRadius: Theme.radiusLarge
                        }
                    }
                    contentItem: ColumnLayout {
                        spacing: Theme.space1
                        RowLayout {
                            spacing: Theme.space2
                            Layout.fillWidth: true
                            Label {
                                textFormat: Text.PlainText
                                text: templateCard.modelData.name
                                font.pixelSize: Theme.fontCardTitle
                                font.weight: Theme.weightSemiBold
                                color: Theme.foreground
                                elide: Text.ElideRight
                                Layout.fillWidth: true
                            }
                            AppIcon {
                                visible: templateCard.selected
                                name: "circle-check"
                                color: Theme.ring
                                size: Theme.iconSizeLarge
                            }
                        }
                        Label {
                            textFormat: Text.PlainText
                            text: templateCard.modelData.description
                            font.pixelSize: Theme.fontBody
                            color: Theme.mutedForeground
                            wrapMode: Text.Wrap
                            Layout.fillWidth: true
                        }
                        Item { Layout.fillHeight: true }
                    }
                }
            }
        }
    }

    // 3. Elements
    SettingsSection {
        SettingsHeading { text: Translator.t("settings.elements") }
        Card {
            padding: Theme.space2
            Layout.fillWidth: true

            ColumnLayout {
                anchors.left: parent.left
                anchors.right: parent.right
                spacing: 0

                Repeater {
                    model: settings.elementToggles

                    delegate: ItemDelegate {
                        id: elementRow

                        required property var modelData
                        required property int index
                        readonly property bool shown: settings.elements[index].checked

                        objectName: "element-" + modelData.key
                        focusPolicy: Qt.NoFocus
                        leftPadding: Theme.space3
                        rightPadding: Theme.space3
                        implicitHeight: Theme.controlHeight + Theme.space1
                        Layout.fillWidth: true
                        onClicked: settings.toggleElement(modelData.key)
                        background: Rectangle {
                            radius: Theme.radius
                            color: elementRow.hovered ? Theme.window : Theme.transparent
                        }
                        // The box on the left, as in every checkbox row.
                        contentItem: RowLayout {
                            spacing: Theme.space3
                            CheckboxRow {
                                objectName: "elementCheck-" + elementRow.modelData.key
                                checked: elementRow.shown
                                Accessible.name: Translator.t(elementRow.modelData.labelKey)
                                onToggled: settings.toggleElement(elementRow.modelData.key)
                            }
                            Label {
                                textFormat: Text.PlainText
                                text: Translator.t(elementRow.modelData.labelKey)
                                font.pixelSize: Theme.fontBody
                                color: Theme.foreground
                                elide: Text.ElideRight
                                Layout.fillWidth: true
                            }
                        }
                    }
                }
            }
        }
        NoteBox {
            kind: "blue"
            text: Translator.t("settings.personalizationHint")
            Layout.fillWidth: true
        }
    }

    // 4. Date format
    SettingsSection {
        SettingsHeading { text: Translator.t("settings.dateFormat") }
        AppSelect {
            id: dateFormatSelect

            objectName: "dateFormatSelect"
            model: settings.dateFormats
            textRole: "label"
            currentIndex: settings.dateFormatIndex
            accessibleName: Translator.t("settings.dateFormat")
            Layout.fillWidth: true
            onActivated: index => settings.chooseDateFormat(index)
        }
    }
}
