#pragma once
// Quick Cleanup as its user drives it: the tool's screens, a scan started
// from the home screen, Clean Now pressed on the results, and the run
// followed to its closing text. The cleaners are whichever the current
// defaults enable; the helper check passes at once while it lives.
// Header-only.

#include "Classes/Plugins/QuickCleanup/OPXQuickCleanupManager.h"
#include "Classes/Plugins/QuickCleanup/ui/OPXQuickCleanupHomeViewController.h"
#include "Classes/Plugins/QuickCleanup/ui/OPXQuickCleanupPluginViewController.h"
#include "Classes/Plugins/QuickCleanup/ui/OPXQuickCleanupResultsViewController.h"
#include "core/ui/Controls/OPXColoredButton.h"

#include <QCoreApplication>
#include <QTest>

#include <memory>
#include <optional>

namespace tw::test {

class QuickCleanupScreensRun {
public:
    using Results = OPXQuickCleanupResultsViewController;

    QuickCleanupScreensRun()
    {
        Results::setHelperCheck([](std::function<void(const tw::OptionalError &)> done) { done(std::nullopt); });
        tool = std::make_unique<OPXQuickCleanupPluginViewController>();
        tool->loadViewIfNeeded();
    }
    ~QuickCleanupScreensRun()
    {
        tool.reset();
        Results::setHelperCheck({});
    }

    // Presses Scan; answers the results screen once it shows, or nothing.
    Results *scan()
    {
        qobject_cast<OPXQuickCleanupHomeViewController *>(tool->currentScreen())->scanButton()->click();
        (void)QTest::qWaitFor([this] { return results() != nullptr; }, 60000);
        return results();
    }
    Results *results() const { return qobject_cast<Results *>(tool->currentScreen()); }

    // Checks an item on the results, as its check box does.
    void check(const OPXQuickCleanupItem::Ptr &item)
    {
        item->setCheckState(OPXQuickCleanupItem::Checked);
        results()->checkButtonClick();
    }

    // Presses Clean Now on the results and follows the removal: answers the
    // closing text, or nothing when every cleaner has ended its removal and
    // the screen still says it is removing (no closing text will come).
    std::optional<QString> clean()
    {
        Results *screen = results();
        if (!screen)
            return std::nullopt;
        int cleaning = 0;
        int ended = 0;
        QObject watcher;
        for (OPXQuickCleanupPlugin *cleaner : tool->QCManager()->enabledPlugins()) {
            if (cleaner->checkedCount() == 0)
                continue;
            ++cleaning;
            QObject::connect(cleaner, &OPXQuickCleanupPlugin::removingChanged, &watcher, [&ended](bool removing) {
                if (!removing)
                    ++ended;
            });
        }
        screen->removeButtonBottom()->click();
        (void)QTest::qWaitFor([&] { return !screen->isRemoving() || ended == cleaning; }, 120000);
        // What the cleaners posted last reaches the screen on later turns.
        (void)QTest::qWaitFor([&] { return !screen->isRemoving(); }, 5000);
        if (screen->isRemoving())
            return std::nullopt;
        return screen->resultText();
    }

    std::unique_ptr<OPXQuickCleanupPluginViewController> tool;
};

} // namespace tw::test
