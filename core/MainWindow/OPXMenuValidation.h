#pragma once
// Which menu commands of the main window are enabled. Actions are named by
// their command selectors ("checkForUpdates:", "close:", ...). Pure logic.

#include <QString>

struct OPXMenuValidationState {
    bool mainWindowVisible = false;
    bool preferencesWindowVisible = false;
    // Whether the main window handles the action at all (for actions the
    // table below does not name).
    bool respondsToAction = false;
};

// The first rule that names the action decides:
//   "PellamyHelp:", "checkForUpdates:", "quitPellamy:", "services:",
//   "preferences:", "aboutPellamy:"            always
//   "bringAllToFront:"                         main or preferences window visible
//   "close:", "zoom:", "minimize:"             main window visible
//   "noServicesApply:"                         never
//   any other action                           respondsToAction
bool OPXValidateMenuAction(const QString &action, const OPXMenuValidationState &state);
