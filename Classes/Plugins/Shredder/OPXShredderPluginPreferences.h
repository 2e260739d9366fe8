#pragma once
// The shredder's two settings in the application's user defaults:
//   "ShredderPluginPromptKey"      (Boolean, default YES) confirm before shredding
//   "ShredderPluginSecureLevelKey" (integer, default 0)   last level: 0 Quick,
//                                                         1 Recommended, 2 Comprehensive
// The defaults are registered when the shared instance is made; each setter
// writes the domain to disk at once. Main thread.

namespace tw {
class UserDefaults;
}

#include <QtGlobal>

class OPXShredderPluginPreferences {
public:
    static OPXShredderPluginPreferences &preferences();
    // Reads and writes `defaults` (not owned), registering the two defaults.
    explicit OPXShredderPluginPreferences(tw::UserDefaults &defaults);

    bool shouldPrompt() const;
    void setShouldPrompt(bool prompt);
    qint64 secureLevel() const;
    void setSecureLevel(qint64 level);

    // Tests: the shared instance reads `defaults` (nullptr: the standard ones).
    static void setDefaults(tw::UserDefaults *defaults);

private:
    tw::UserDefaults *m_defaults;
};
