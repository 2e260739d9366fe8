/*
 * Reads and writes the two settings straight through to a user-defaults store it does not own. The
 * shared instance is bound to one store and is rebuilt when the store in force changes, so tests
 * can swap stores between calls. Making an instance registers the fallback values, which is why
 * the getters name no default of their own.
 */
#include "Classes/Plugins/Shredder/OPXShredderPluginPreferences.h"

#include "Platform/Foundation/UserDefaults.h"

#include <QVariantMap>

#include <memory>

namespace {

const QString kPromptKey = QStringLiteral("ShredderPluginPromptKey");
const QString kSecureLevelKey = QStringLiteral("ShredderPluginSecureLevelKey");

tw::UserDefaults *g_testDefaults = nullptr;

} // namespace

OPXShredderPluginPreferences &OPXShredderPluginPreferences::preferences()
{
    static std::unique_ptr<OPXShredderPluginPreferences> shared;
    static tw::UserDefaults *sharedFor = nullptr;
    tw::UserDefaults &target = g_testDefaults ? *g_testDefaults : tw::UserDefaults::standard();
    // Rebuilding destroys the previous instance, so a reference obtained before a swap must not be
    // used after it.
    if (!shared || sharedFor != &target) {
        shared = std::make_unique<OPXShredderPluginPreferences>(target);
        sharedFor = &target;
    }
    return *shared;
}

void OPXShredderPluginPreferences::setDefaults(tw::UserDefaults *defaults)
{
    // Takes effect at the next preferences() call, which compares store addresses.
    g_testDefaults = defaults;
}

OPXShredderPluginPreferences::OPXShredderPluginPreferences(tw::UserDefaults &defaults) : m_defaults(&defaults)
{
    m_defaults->registerDefaults({{kPromptKey, true}, {kSecureLevelKey, qint64(0)}});
}

bool OPXShredderPluginPreferences::shouldPrompt() const
{
    return m_defaults->boolForKey(kPromptKey);
}

void OPXShredderPluginPreferences::setShouldPrompt(bool prompt)
{
    m_defaults->setBool(kPromptKey, prompt);
    m_defaults->synchronize();
}

qint64 OPXShredderPluginPreferences::secureLevel() const
{
    return m_defaults->integerForKey(kSecureLevelKey);
}

void OPXShredderPluginPreferences::setSecureLevel(qint64 level)
{
    m_defaults->setInteger(kSecureLevelKey, level);
    m_defaults->synchronize();
}
