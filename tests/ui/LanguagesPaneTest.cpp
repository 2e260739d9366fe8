// The languages pane: retain marks in the language table (keyboard-layout
// languages fixed on), the search field, and the folders part.

#include "Classes/Plugins/QuickCleanup/BinariesCutter/ui/OPXSearchFoldersView.h"
#include "Classes/Plugins/QuickCleanup/LanguagesPlugin/QVLanguagesCutterPreferencesController.h"
#include "Classes/Plugins/QuickCleanup/LanguagesPlugin/ui/QVLanguagesCutterPreferencesPane.h"
#include "Platform/Desktop/InputSources.h"
#include "Platform/Foundation/KeyedUnarchiver.h"
#include "Platform/Foundation/SearchPaths.h"
#include "Platform/Foundation/UserDefaults.h"
#include "core/Preferences/QVPellamyPreferencesController.h"
#include "tests/support/TempEnvironment.h"

#include <QLineEdit>
#include <QLocale>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QUuid>

namespace {

class LanguagesPaneTest : public tw::test::TempEnvironmentTest {
protected:
    void SetUp() override
    {
        TempEnvironmentTest::SetUp();
        m_locale = QLocale();
        QLocale::setDefault(QLocale(QStringLiteral("en_US")));
        defaults = std::make_unique<tw::UserDefaults>(QStringLiteral("test.languagespane.") +
                                                      QUuid::createUuid().toString(QUuid::Id128));
        facade = std::make_unique<QVPellamyPreferencesController>(*defaults);
        sources = std::make_shared<tw::InputSourcesFake>();
        sources->setIdentifiers({QStringLiteral("com.apple.keylayout.US")});
    }
    void TearDown() override
    {
        facade.reset();
        defaults.reset();
        QLocale::setDefault(m_locale);
        TempEnvironmentTest::TearDown();
    }

    // The row of the model (the filtered one) whose name is `name`.
    static QModelIndex rowNamed(QAbstractItemModel *model, const QString &name)
    {
        for (int row = 0; row < model->rowCount(); ++row) {
            if (model->index(row, 1).data().toString() == name)
                return model->index(row, 0);
        }
        return {};
    }

    std::unique_ptr<tw::UserDefaults> defaults;
    std::unique_ptr<QVPellamyPreferencesController> facade;
    std::shared_ptr<tw::InputSourcesFake> sources;

private:
    QLocale m_locale;
};

TEST_F(LanguagesPaneTest, MarksSearchAndSaving)
{
    auto pane = std::make_unique<QVLanguagesCutterPreferencesPane>(
        new QVLanguagesCutterPreferencesController(*defaults, sources), facade.get());
    EXPECT_EQ(facade->pane(QVPellamyPreferencesController::Pane::LanguagesCutter), pane->controller());
    // The keyboard's languages are read when the pane is first shown.
    pane->show();
    QAbstractItemModel *model = pane->languagesView()->model();
    ASSERT_GT(model->rowCount(), 50);

    const QModelIndex english = rowNamed(model, QStringLiteral("English"));
    ASSERT_TRUE(english.isValid());
    EXPECT_EQ(english.data(Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_FALSE(model->flags(english) & Qt::ItemIsUserCheckable);

    const QModelIndex french = rowNamed(model, QStringLiteral("French"));
    ASSERT_TRUE(french.isValid());
    EXPECT_TRUE(model->flags(french) & Qt::ItemIsUserCheckable);
    EXPECT_TRUE(model->setData(french, Qt::Checked, Qt::CheckStateRole));
    EXPECT_TRUE(pane->controller()->listOfLocaleIdentifiersForRetain().contains(QStringLiteral("fr")));

    pane->searchTextField()->setText(QStringLiteral("fren"));
    ASSERT_GE(model->rowCount(), 1);
    for (int row = 0; row < model->rowCount(); ++row)
        EXPECT_TRUE(model->index(row, 1).data().toString().contains(QStringLiteral("fren"), Qt::CaseInsensitive));
    EXPECT_EQ(rowNamed(model, QStringLiteral("French")).data(Qt::CheckStateRole).toInt(), Qt::Checked);

    EXPECT_EQ(pane->foldersView()->folders(), QStringList{tw::rootPath(QStringLiteral("/Applications"))});
    facade->saveSettings();
    EXPECT_EQ(tw::KeyedUnarchiver::unarchiveObject(defaults->dataForKey(QStringLiteral("ListOfLanguagesForRetainData")))
                  .toStringList(),
              QStringList{QStringLiteral("fr")});

    pane.reset();
    EXPECT_EQ(facade->pane(QVPellamyPreferencesController::Pane::LanguagesCutter), nullptr);
}

} // namespace
