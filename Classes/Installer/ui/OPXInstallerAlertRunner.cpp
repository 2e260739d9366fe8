/*
 * Builds a message box from an Alert, runs it modally and turns the button pressed and the check
 * box into an AlertAnswer. The call blocks until the user has answered.
 */
#include "Classes/Installer/ui/OPXInstallerAlertRunner.h"

#include "Platform/Foundation/Bundle.h"

#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>

OPXInstaller::AlertAnswer OPXInstallerAlertRunner::run(const OPXInstaller::Alert &alert)
{
    QMessageBox box;
    box.setIcon(QMessageBox::Question);
    box.setText(alert.messageText);
    box.setInformativeText(alert.informativeText);
    QAbstractButton *first = nullptr;
    for (qsizetype i = 0; i < alert.buttons.size(); ++i) {
        QPushButton *button = box.addButton(alert.buttons.at(i), i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
        if (i == 0) {
            first = button;
            box.setDefaultButton(button);
        }
    }
    QCheckBox *suppression = nullptr;
    if (alert.showsSuppressionButton) {
        suppression = new QCheckBox(tw::Bundle::mainBundle().localizedString(QStringLiteral("Do not ask again")));
        box.setCheckBox(suppression);
    }
    box.exec();
    OPXInstaller::AlertAnswer answer;
    // Closing the box without pressing the first button counts as declining, and an alert without
    // buttons can never report agreement.
    answer.firstButton = first && box.clickedButton() == first;
    answer.suppressionChecked = suppression && suppression->isChecked();
    return answer;
}
