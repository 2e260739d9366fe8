#pragma once
// A pane of the preferences window as the facade sees it: something that
// saves its settings when the application quits.

class OPXPreferencesPane {
public:
    virtual ~OPXPreferencesPane() = default;
    virtual void saveSettings() = 0;
};
