import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tessaly
import Tessaly.Core

// Badge design and printer set-up, every change saved at once, beside a live sample badge.
// The sections scroll; the preview column stays in view.
Item {
    id: screen

    signal back()

    onBack: AppShell.closeSettings()

    component SectionHeading: Label {

        textFormat: Text.PlainText
        font.pixelSize: Theme.fontCardTitle
        font.weight: Theme.weightSemiBold
        color: Theme.foreground
        elide: Text.ElideRight
        Layout.fillWidth: true
        Accessible.role: Accessible.Heading
    }
    component FieldLabel: Label {
        textFormat: Text.PlainText
        font.pixelSize: Theme.fontBody
        font.weight: Theme.weightMedium
        color: Theme.foreground
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }
    component Hint: Label {
        textFormat: Text.PlainText
        font.pixelSize: Theme.fontCaption
        color: Theme.mutedForeground
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }
    component Divider: Rectangle {
        implicitHeight: Theme.borderWidth
        color: Theme.border
        Layout.fillWidth: true
    }
    component Section: ColumnLayout {
        spacing: Theme.space3
        Layout.fillWidth: true
    }

    // One printer of the list: a detected one, or a selected one that is gone (greyed, struck
    // through, "not connected"). The whole row toggles it; the checkbox is named after it.
    component PrinterRow: ItemDelegate {
        id: row

        property string name
        property bool selected
        property bool orphan: false

        signal toggle()

        objectName: "printer-" + name
        focusPolicy: Qt.NoFocus
        leftPadding: Theme.space3
        rightPadding: Theme.space3
        implicitHeight: Theme.controlHeight + Theme.space1
        Layout.fillWidth: true
        onClicked: toggle()
        background: Rectangle {
            radius: Theme.radius
            color: row.hovered ? Theme.window : Theme.transparent
        }
        contentItem: RowLayout {
            spacing: Theme.space2
            AppIcon {
                name: "printer"
                color: row.orphan ? Theme.mutedForeground : Theme.foreground
            }
            // A long name shows whole on hover.
            ElidedLabel {
                text: row.name
                font.pixelSize: Theme.fontBody
                font.strikeout: row.orphan
                color: row.orphan ? Theme.mutedForeground : Theme.foreground
                Layout.fillWidth: true
                Layout.maximumWidth: implicitWidth
            }
            Label {
                textFormat: Text.PlainText
                visible: row.orphan
                text: Translator.t("settings.notConnected")
                font.pixelSize: Theme.fontCaption
                color: Theme.mutedForeground
            }
            Item { Layout.fillWidth: true }
            CheckboxRow {
                objectName: "printerCheck-" + row.name
                checked: row.selected
                Accessible.name: row.name
                onToggled: row.toggle()
            }
        }
    }

    SettingsViewModel {
        id: settings

        objectName: "settingsViewModel"
    }

    // A language switch rebuilds the drop-downs' lists, which resets their selection: show the
    // stored choice again once the new lists are in.
    Connections {
        target: Translator
        function onLanguageChanged() { Qt.callLater(screen.reselect) }
    }
    function reselect() {
        labelSizeSelect.currentIndex = Qt.binding(() => settings.labelSizeIndex)
        dateFormatSelect.currentIndex = Qt.binding(() => settings.dateFormatIndex)
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        HeaderBar {
            title: Translator.t("settings.title")
            subtitle: Translator.t("settings.subtitle")
            showBack: true
            Layout.fillWidth: true
            onBack: screen.back()
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            RowLayout {
                id: columns

                anchors.top: parent.top
                anchors.bottom: parent.bottom
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(parent.width - 2 * Theme.space8, Theme.settingsContentMaxWidth)
                spacing: Theme.space8

                Flickable {
                    id: sectionsView

                    objectName: "settingsSections"
                    clip: true
                    contentWidth: width
                    contentHeight: sections.implicitHeight + 2 * Theme.space6
                    boundsBehavior: Flickable.StopAtBounds
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    ScrollBar.vertical: ScrollBar {}

                    ColumnLayout {
                        id: sections

                        y: Theme.space6
                        width: sectionsView.width - Theme.space4
                        spacing: Theme.space8

                        // 1. Language
                        Section {
                            SectionHeading { text: Translator.t("settings.language") }
                            LanguageSwitcher {
                                compact: false
                                Layout.fillWidth: true
                            }
                        }

                        // 2. Template
                        Section {
                            SectionHeading { text: Translator.t("settings.template") }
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
                        Section {
                            SectionHeading { text: Translator.t("settings.elements") }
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
                                            contentItem: RowLayout {
                                                spacing: Theme.space3
                                                Label {
                                                    textFormat: Text.PlainText
                                                    text: Translator.t(elementRow.modelData.labelKey)
                                                    font.pixelSize: Theme.fontBody
                                                    color: Theme.foreground
                                                    elide: Text.ElideRight
                                                    Layout.fillWidth: true
                                                }
                                                CheckboxRow {
                                                    objectName: "elementCheck-" + elementRow.modelData.key
                                                    checked: elementRow.shown
                                                    Accessible.name: Translator.t(elementRow.modelData.labelKey)
                                                    onToggled: settings.toggleElement(elementRow.modelData.key)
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
                        Section {
                            SectionHeading { text: Translator.t("settings.dateFormat") }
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

                        // 5. Printer
                        Section {
                            SectionHeading { text: Translator.t("settings.printer") }
                            Card {
                                Layout.fillWidth: true

                                ColumnLayout {
                                    anchors.left: parent.left
                                    anchors.right: parent.right
                                    spacing: Theme.space6

                                    // Status of the print service.
                                    RowLayout {
                                        spacing: Theme.space2
                                        Layout.fillWidth: true
                                        AppIcon {
                                            name: settings.connected ? "wifi" : "wifi-off"
                                            color: settings.connected ? Theme.success : Theme.mutedForeground
                                        }
                                        Label {
                                            textFormat: Text.PlainText
                                            objectName: "qzStatus"
                                            text: settings.connected ? Translator.t("settings.qzConnected")
                                                                     : Translator.t("settings.qzNotDetected")
                                            font.pixelSize: Theme.fontBody
                                            font.weight: Theme.weightMedium
                                            color: Theme.foreground
                                            wrapMode: Text.Wrap
                                            Layout.fillWidth: true
                                        }
                                        AppButton {
                                            objectName: "qzRetry"
                                            kind: "ghost"
                                            iconName: "refresh-cw"
                                            accessibleName: Translator.t("common.retry")
                                            enabled: !settings.checking
                                            busy: settings.checking
                                            onClicked: settings.retryCheck()
                                        }
                                    }

                                    // Printers.
                                    ColumnLayout {
                                        spacing: Theme.space2
                                        Layout.fillWidth: true
                                        FieldLabel { text: Translator.t("settings.printers") }
                                        Hint { text: Translator.t("settings.printersHint") }
                                        NoteBox {
                                            kind: "blue"
                                            text: Translator.t("settings.sameNameWarning")
                                            Layout.fillWidth: true
                                        }
                                        Label {
                                            textFormat: Text.PlainText
                                            objectName: "noPrintersNote"
                                            visible: settings.noPrintersNoteShown
                                            text: Translator.t("settings.noPrinters")
                                            font.pixelSize: Theme.fontBody
                                            font.italic: true
                                            color: Theme.mutedForeground
                                            wrapMode: Text.Wrap
                                            Layout.fillWidth: true
                                        }
                                        Rectangle {
                                            objectName: "printerList"
                                            visible: !settings.noPrintersNoteShown
                                            radius: Theme.radius
                                            color: Theme.background
                                            border.width: Theme.borderWidth
                                            border.color: Theme.border
                                            implicitHeight: printerRows.implicitHeight + 2 * Theme.space1
                                            Layout.fillWidth: true

                                            ColumnLayout {
                                                id: printerRows

                                                anchors.fill: parent
                                                anchors.margins: Theme.space1
                                                spacing: 0

                                                Repeater {
                                                    model: settings.detectedPrinters

                                                    delegate: PrinterRow {
                                                        required property string modelData
                                                        name: modelData
                                                        selected: settings.selectedPrinters.indexOf(modelData) >= 0
                                                        onToggle: settings.togglePrinter(modelData)
                                                    }
                                                }
                                                Repeater {
                                                    model: settings.orphanPrinters

                                                    delegate: PrinterRow {
                                                        required property string modelData
                                                        name: modelData
                                                        orphan: true
                                                        selected: true
                                                        onToggle: settings.togglePrinter(modelData)
                                                    }
                                                }
                                            }
                                        }
                                        NoteBox {
                                            objectName: "orphanNote"
                                            visible: settings.orphanPrinters.length > 0
                                            kind: "amber"
                                            text: settings.orphanPrinters.length === 1
                                                  ? Translator.t("settings.orphanSingle")
                                                  : Translator.t("settings.orphanMultiple", { count: settings.orphanPrinters.length })
                                            Layout.fillWidth: true
                                        }
                                        NoteBox {
                                            objectName: "noPrinterSelectedNote"
                                            visible: settings.noPrinterSelectedNoteShown
                                            kind: "blue"
                                            text: Translator.t("settings.noPrinterSelected")
                                            Layout.fillWidth: true
                                        }
                                    }

                                    // Strategy, only for more than one usable printer.
                                    ColumnLayout {
                                        objectName: "strategyBlock"
                                        visible: settings.strategyShown
                                        spacing: Theme.space2
                                        Layout.fillWidth: true
                                        FieldLabel { text: Translator.t("settings.strategy") }
                                        Hint { text: Translator.t("settings.strategyHint") }
                                        Repeater {
                                            model: settings.strategyOptions

                                            delegate: AbstractButton {
                                                id: strategyCard

                                                required property var modelData
                                                readonly property bool chosen: settings.printerStrategy === modelData.value

                                                objectName: "strategy-" + modelData.value
                                                checkable: true
                                                checked: chosen
                                                focusPolicy: Qt.StrongFocus
                                                hoverEnabled: true
                                                padding: Theme.space3
                                                Layout.fillWidth: true
                                                Accessible.role: Accessible.RadioButton
                                                Accessible.name: Translator.t(modelData.titleKey)
                                                Accessible.description: Translator.t(modelData.descKey)
                                                onClicked: settings.chooseStrategy(modelData.value)

                                                // Marked as the chosen template is: the ring and its check.
                                                background: Rectangle {
                                                    radius: Theme.radius
                                                    color: Theme.background
                                                    border.width: strategyCard.chosen ? Theme.focusRingWidth : Theme.borderWidth
                                                    border.color: strategyCard.chosen ? Theme.ring
                                                                : strategyCard.hovered ? Theme.borderHover : Theme.border
                                                    FocusRing { visible: strategyCard.visualFocus }
                                                }
                                                contentItem: RowLayout {
                                                    spacing: Theme.space3
                                                    ColumnLayout {
                                                        spacing: 2
                                                        Layout.fillWidth: true
                                                        Label {
                                                            textFormat: Text.PlainText
                                                            text: Translator.t(strategyCard.modelData.titleKey)
                                                            font.pixelSize: Theme.fontBody
                                                            font.weight: Theme.weightMedium
                                                            color: Theme.foreground
                                                            elide: Text.ElideRight
                                                            Layout.fillWidth: true
                                                        }
                                                        Label {
                                                            textFormat: Text.PlainText
                                                            text: Translator.t(strategyCard.modelData.descKey)
                                                            font.pixelSize: Theme.fontCaption
                                                            color: Theme.mutedForeground
                                                            wrapMode: Text.Wrap
                                                            Layout.fillWidth: true
                                                        }
                                                    }
                                                    AppIcon {
                                                        visible: strategyCard.chosen
                                                        name: "circle-check"
                                                        color: Theme.ring
                                                        size: Theme.iconSizeLarge
                                                        Layout.alignment: Qt.AlignTop
                                                    }
                                                }
                                            }
                                        }
                                    }

                                    // Label size.
                                    ColumnLayout {
                                        spacing: Theme.space2
                                        Layout.fillWidth: true
                                        FieldLabel { text: Translator.t("settings.labelSize") }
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
                                                // 1 mm and more, or empty (no leading zero, no sign).
                                                RegularExpressionValidator {
                                                    id: wholeMillimetres
                                                    regularExpression: /([1-9][0-9]{0,3})?/
                                                }
                                                RowLayout {
                                                    spacing: Theme.space4
                                                    Layout.fillWidth: true
                                                    AppTextField {
                                                        id: widthField

                                                        objectName: "labelWidthField"
                                                        label: Translator.t("settings.labelWidth")
                                                        inputMethodHints: Qt.ImhDigitsOnly
                                                        validator: wholeMillimetres
                                                        Layout.fillWidth: true
                                                        Layout.preferredWidth: 1
                                                        // Starts with the current size; each keystroke saves.
                                                        Component.onCompleted: text = settings.labelWidthText
                                                    }
                                                    AppTextField {
                                                        id: heightField

                                                        objectName: "labelHeightField"
                                                        label: Translator.t("settings.labelHeight")
                                                        inputMethodHints: Qt.ImhDigitsOnly
                                                        validator: wholeMillimetres
                                                        Layout.fillWidth: true
                                                        Layout.preferredWidth: 1
                                                        Component.onCompleted: text = settings.labelHeightText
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
                                                Hint { text: Translator.t("settings.labelHeightHint") }
                                            }
                                        }
                                    }

                                    // Copies.
                                    ColumnLayout {
                                        spacing: Theme.space2
                                        Layout.fillWidth: true
                                        FieldLabel { text: Translator.t("settings.copies") }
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
                                        AppSwitch {
                                            objectName: "rotateCheck"
                                            text: Translator.t("settings.rotate")
                                            checked: settings.rotate
                                            Layout.fillWidth: true
                                            onToggled: settings.toggleRotate()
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
                                        Hint {
                                            // Under the switch's label, not under the switch.
                                            leftPadding: Theme.switchWidth + Theme.space2
                                            text: Translator.t("settings.askBeforeReprintHint")
                                        }
                                    }

                                    Divider {}

                                    ColumnLayout {
                                        spacing: Theme.space2
                                        Layout.fillWidth: true
                                        AppButton {
                                            objectName: "certificateButton"
                                            kind: "outline"
                                            iconName: settings.certificateSaved ? "circle-check" : "download"
                                            iconColor: settings.certificateSaved ? Theme.success : textColor
                                            text: settings.certificateSaved ? Translator.t("settings.certDownloaded")
                                                                            : Translator.t("settings.downloadCert")
                                            Layout.fillWidth: true
                                            onClicked: settings.downloadCertificate()
                                        }
                                        SavedPath {
                                            path: settings.savedPath
                                            Layout.fillWidth: true
                                        }
                                        AppButton {
                                            objectName: "rerunWizardButton"
                                            kind: "outline"
                                            iconName: "undo-2"
                                            text: Translator.t("settings.rerunWizard")
                                            Layout.fillWidth: true
                                            onClicked: settings.rerunWizard()
                                        }
                                        AppButton {
                                            objectName: "helpButton"
                                            kind: "outline"
                                            iconName: "book-open"
                                            // The arrow marks a page that opens outside the program.
                                            text: Translator.t("settings.documentation") + " \u2197"
                                            accessibleName: Translator.t("settings.documentation")
                                            Layout.fillWidth: true
                                            onClicked: settings.openHelp()
                                        }
                                    }
                                }
                            }
                        }
                    }
                }

                // The preview column stays in view; it scrolls by itself only when a long
                // label makes it taller than the window.
                Flickable {
                    id: previewView

                    objectName: "previewColumn"
                    clip: true
                    contentWidth: width
                    contentHeight: previewColumn.implicitHeight + 2 * Theme.space6
                    boundsBehavior: Flickable.StopAtBounds
                    Layout.preferredWidth: Theme.previewColumnWidth
                    Layout.fillHeight: true
                    ScrollBar.vertical: ScrollBar {}

                    ColumnLayout {
                        id: previewColumn

                        y: Theme.space6
                        width: previewView.width
                        spacing: Theme.space3

                        SectionHeading { text: Translator.t("settings.preview") }
                        BadgePreview {
                            objectName: "settingsPreview"
                            participant: settings.sampleParticipant
                            event: settings.sampleEvent
                            mainColor: settings.previewMainColor
                            logo: settings.previewLogo
                            Layout.alignment: Qt.AlignHCenter
                            Layout.preferredWidth: implicitWidth
                            Layout.preferredHeight: implicitHeight
                            Layout.bottomMargin: Theme.space1
                        }
                    }
                }
            }
        }
    }
}
