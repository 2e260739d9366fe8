#pragma once
// Puts the real panes into the preferences window: General (whose creation
// registers the status-menu helper's login item again while its switch is
// on), the universal-binary folders and the languages pane (both register
// their settings with the preferences facade, which the cleaners read) and
// the Duplicates pane (whose record the duplicates search reads). Main
// thread; the window owns the panes.

class QVPellamyPreferencesController;
class QVPellamyPreferencesWindow;

void OPXInstallPreferencePanes(QVPellamyPreferencesWindow *window, QVPellamyPreferencesController *facade);
