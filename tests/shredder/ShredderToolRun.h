#pragma once
// The Shredder as its user drives it, for tests that shred through the real
// helper. Header-only.

#include "TestPaths.h"
#include "tests/support/TreeBuilder.h"

#include "Classes/Plugins/Shredder/OPXShredderEngine.h"
#include "Classes/Plugins/Shredder/OPXShredderPluginPreferences.h"
#include "Classes/Plugins/Shredder/ui/OPXSecureLevelPopUpButton.h"
#include "Classes/Plugins/Shredder/ui/OPXShredderPluginViewController.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/UserDefaults.h"

#include <QTest>
#include <QUuid>

#include <memory>

namespace tw::test {

// The Shredder as its user drives it, with the application's own string
// table, its helper the real one: the files are chosen from the open panel,
// shredded at the level given (no confirmation asked), and the run waited for
// to its end. `base`: a folder of the test's for the stand-in bundle.
class ShredderToolRun {
public:
    ShredderToolRun(OPXShredderEngine *engine, const QString &base)
        : m_defaults(std::make_unique<tw::UserDefaults>(QStringLiteral("test.shredder.e2e.")
                                                        + QUuid::createUuid().toString(QUuid::Id128)))
    {
        TreeBuilder bundle(base);
        bundle.symlink(QStringLiteral("Shredder.app/Contents/Resources"), QStringLiteral(TIDEWELL_SOURCE_DIR "/Resources/Bundle"));
        tw::Bundle::setMainBundlePath(bundle.path(QStringLiteral("Shredder.app")));
        OPXShredderPluginPreferences::setDefaults(m_defaults.get());
        OPXShredderPluginPreferences::preferences().setShouldPrompt(false);
        OPXShredderEngine::setSharedEngine(engine);
        tool = std::make_unique<OPXShredderPluginViewController>();
        tool->loadViewIfNeeded();
    }
    ~ShredderToolRun()
    {
        tool.reset();
        OPXShredderEngine::setSharedEngine(nullptr);
        OPXShredderPluginPreferences::setDefaults(nullptr);
        tw::Bundle::setMainBundlePath(QString());
    }
    void choose(const QStringList &paths) { tool->homeViewController()->handleOpenPanelPaths(paths); }
    // Presses Shred at that level; answers once every removal has ended.
    bool shred(int level)
    {
        auto *list = tool->listViewController();
        list->secureLevelButton()->setCurrentIndex(level);
        list->secureLevelChanged(level);
        list->shredButtonAction();
        // The helper check answers first (on a worker, then through the connection).
        return QTest::qWaitFor([&] { return tool->screenName() == QStringLiteral("ShredderProgress"); }, 20000)
            && QTest::qWaitFor([&] { return !tool->isScanning(); }, 120000);
    }
    std::unique_ptr<OPXShredderPluginViewController> tool;

private:
    std::unique_ptr<tw::UserDefaults> m_defaults;
};

} // namespace tw::test
