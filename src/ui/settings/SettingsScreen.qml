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

    component Divider: Rectangle {
        implicitHeight: Theme.borderWidth
        color: Theme.border
        Layout.fillWidth: true
    }

    SettingsViewModel {
        id: viewModel

        objectName: "settingsViewModel"
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        HeaderBar {
            title: Translator.t("settings.title")
            subtitle: Translator.t("settings.subtitle")
            showBack: true
            maxContentWidth: Theme.settingsContentMaxWidth
            Layout.fillWidth: true
            onBack: screen.back()
        }

        // Settings work offline: only the disk's trouble is said here.
        ScreenBanners {
            offlineShown: false
            Layout.fillWidth: true
            Layout.maximumWidth: Theme.settingsContentMaxWidth
            Layout.alignment: Qt.AlignHCenter
            Layout.leftMargin: Theme.space8
            Layout.rightMargin: Theme.space8
            Layout.topMargin: Theme.space6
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
                        SettingsLanguageSection {}

                        // 2.-4. Template, elements, date format
                        SettingsBadgeSection { settings: viewModel }

                        // 5. Printer
                        SettingsSection {
                            SettingsHeading { text: Translator.t("settings.printer") }
                            Card {
                                Layout.fillWidth: true

                                ColumnLayout {
                                    anchors.left: parent.left
                                    anchors.right: parent.right
                                    spacing: Theme.space6

                                    SettingsPrintersSection { settings: viewModel }

                                    SettingsLabelSection { settings: viewModel }

                                    Divider {}

                                    SettingsPrintServiceSection { settings: viewModel }
                                }
                            }
                        }
                    }
                }

                // The preview column stays in view; a tall label's badge is scaled down to fit
                // its height (never up), keeping its proportions.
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

                        SettingsHeading {
                            id: previewHeading

                            text: Translator.t("settings.preview")
                        }
                        BadgePreview {
                            // The height left under the heading in the column's view.
                            readonly property real room: previewView.height - 2 * Theme.space6 - previewHeading.implicitHeight
                                                         - previewColumn.spacing - Theme.space1
                            readonly property real fit: implicitHeight > 0 ? Math.min(1, Math.max(0.1, room / implicitHeight)) : 1

                            objectName: "settingsPreview"
                            participant: viewModel.sampleParticipant
                            event: viewModel.sampleEvent
                            mainColor: viewModel.previewMainColor
                            logo: viewModel.previewLogo
                            Layout.alignment: Qt.AlignHCenter
                            Layout.preferredWidth: Math.floor(implicitWidth * fit)
                            Layout.preferredHeight: Math.floor(implicitHeight * fit)
                            Layout.bottomMargin: Theme.space1
                        }
                    }
                }
            }
        }
    }
}
