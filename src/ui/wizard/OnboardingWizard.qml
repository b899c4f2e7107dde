import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tessaly
import Tessaly.Core

// The first-run wizard: install the print service, trust the certificate and test the
// connection, choose printers. Each step is one column at the same place; every way out completes the
// onboarding, which makes the shell move on. There is no way back to an earlier step.
Item {
    id: screen

    // The step the wizard starts at (the shell gives none).
    property int startStep: 1

    OnboardingViewModel {
        id: viewModel

        objectName: "onboardingViewModel"
        step: screen.startStep
    }

    Flickable {
        id: view

        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, column.y + column.implicitHeight + Theme.space12)
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column

            width: Math.min(Theme.wizardWidth, view.width - 2 * Theme.space8)
            anchors.horizontalCenter: parent.horizontalCenter
            // Placed as the tallest step would be centred, the same for every step: the heading
            // stays in place from step to step.
            y: Math.max(Theme.space12, (view.height - Theme.wizardStepHeight) / 2)
            spacing: Theme.space6

            Loader {
                id: stepLoader

                objectName: "stepLoader"
                Layout.fillWidth: true
                sourceComponent: viewModel.step === 1 ? stepOne : viewModel.step === 2 ? stepTwo : stepThree
            }
        }
    }

    Component {
        id: stepOne

        WizardInstallStep { wizard: viewModel }
    }
    Component {
        id: stepTwo

        WizardCertificateStep { wizard: viewModel }
    }
    Component {
        id: stepThree

        WizardPrinterStep { wizard: viewModel }
    }
}
