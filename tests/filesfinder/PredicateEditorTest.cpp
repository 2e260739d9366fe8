// The preset editor widget and its row templates, offscreen.
#include "Classes/Plugins/FilesFinder/ui/QVPredicateEditor.h"
#include "tests/support/FakeClock.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>

#include <gtest/gtest.h>

namespace {

using tw::Predicate;

// Drives the editor under a clock that stands still until a test moves it, so time spans counted
// back from now compare exactly. The clock is declared before the editor and so is built before it
// and destroyed after it.
class PredicateEditorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The templates decide which comparisons can be shown, so they are set before any
        // predicate is.
        editor.setRowTemplates(creatAllRowTemplatesForPredicateEditor());
    }

    // Shows the predicate and reads it back.
    Predicate roundTrip(const Predicate &predicate)
    {
        editor.setObjectValue(predicate);
        return editor.predicate();
    }

    QStringList titles(QComboBox *popUp) const
    {
        QStringList list;
        for (int i = 0; i < popUp->count(); ++i)
            list.append(popUp->itemText(i));
        return list;
    }

    tw::test::FakeClock clock{QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC)};
    QVPredicateEditor editor;
};

TEST_F(PredicateEditorTest, EveryTemplatesRowRoundTrips)
{
    const QDateTime date(QDate(2025, 1, 2), QTime(3, 4, 5), Qt::UTC);
    // The two time spans are whole units back from the clock, 2 weeks and 3 days. A span is shown
    // as a whole count of its unit, so an uneven one would not come back equal.
    const QList<Predicate> rows = {
        Predicate::fromFormat(QStringLiteral("file_name BEGINSWITH[cd] \"IMG\"")),
        Predicate::fromFormat(QStringLiteral("file_path !=[cd] \"/a b/\\\"c\\\"\"")),
        Predicate::fromFormat(QStringLiteral("file_extension ENDSWITH[cd] \"gz\"")),
        Predicate::comparison(QStringLiteral("modification_date"), Predicate::Operator::LessOrEqual, date),
        Predicate::fromFormat(QStringLiteral("file_size > 500000000")),
        Predicate::fromFormat(QStringLiteral("file_size <= 1500")),
        Predicate::fromFormat(QStringLiteral("file_type == \"archives\"")),
        Predicate::comparison(QStringLiteral("creation_date"), Predicate::Operator::Like, clock.now().addSecs(-1209600)),
        Predicate::comparison(QStringLiteral("access_date"), Predicate::Operator::Matches, clock.now().addSecs(-3 * 86400)),
    };
    for (const Predicate &row : rows) {
        SCOPED_TRACE(row.predicateFormat().toStdString());
        // The condition is wrapped in a group because the editor's top row is one; that gives the
        // two rows expected below.
        const Predicate compound = Predicate::andPredicate({row});
        EXPECT_EQ(roundTrip(compound), compound);
        ASSERT_EQ(editor.numberOfRows(), 2);
    }
    // Mixed nesting survives too.
    const Predicate nested = Predicate::fromFormat(QStringLiteral(
        "file_name CONTAINS[cd] \"a\" AND (file_type == \"video\" OR file_size < 10) AND file_path BEGINSWITH[cd] \"/x\""));
    // Six rows: the root group, the name, the inner group with its type and size, and the path.
    // Row 3 is the type, two levels below the root.
    EXPECT_EQ(roundTrip(nested), nested);
    EXPECT_EQ(editor.numberOfRows(), 6);
    EXPECT_EQ(editor.rowViews(3).depth, 2);
}

TEST_F(PredicateEditorTest, SizeAndTimeSpanRowsShowValuesWithUnits)
{
    editor.setObjectValue(Predicate::andPredicate({Predicate::fromFormat(QStringLiteral("file_size > 1500"))}));
    auto row = editor.rowViews(1);
    EXPECT_EQ(row.rowTemplate->className(), QStringLiteral("QVFileSizeRowTemplate"));
    EXPECT_EQ(qobject_cast<QLineEdit *>(row.valueView)->text(), QStringLiteral("1.5"));
    EXPECT_EQ(row.unitPopUp->currentText(), QStringLiteral("KB"));
    EXPECT_EQ(row.valueView->width(), 80);

    // "is greater than" 500 "MB".
    editor.setObjectValue(Predicate::andPredicate({Predicate::fromFormat(QStringLiteral("file_size > 1"))}));
    // The views are fetched again after each new predicate, as the earlier ones belong to the rows
    // shown before.
    row = editor.rowViews(1);
    EXPECT_EQ(row.operatorPopUp->currentText(), QStringLiteral("is greater than"));
    qobject_cast<QLineEdit *>(row.valueView)->setText(QStringLiteral("500"));
    // Index 2 is MB, so the 500 typed above is stored as 500 × 1,000,000.
    row.unitPopUp->setCurrentIndex(2);
    EXPECT_EQ(editor.predicate().predicateFormat(), QStringLiteral("file_size > 500000000"));

    // Typing that is not a whole number is refused; empty is allowed.
    auto *field = qobject_cast<QLineEdit *>(row.valueView);
    // The validator takes text and position by reference, so both have to be variables.
    QString text = QStringLiteral("5x");
    int position = 2;
    EXPECT_EQ(field->validator()->validate(text, position), QValidator::Invalid);
    text.clear();
    EXPECT_EQ(field->validator()->validate(text, position), QValidator::Acceptable);

    // "is within" 2 "weeks" stores now − 1,209,600 s; a day later it reads 15 days.
    editor.setObjectValue(Predicate::andPredicate({Predicate::comparison(
        QStringLiteral("creation_date"), Predicate::Operator::Like, clock.now().addSecs(-1209600))}));
    row = editor.rowViews(1);
    EXPECT_EQ(row.rowTemplate->className(), QStringLiteral("QVTimeIntervalRowTemplate"));
    EXPECT_EQ(row.operatorPopUp->currentText(), QStringLiteral("is within"));
    EXPECT_EQ(qobject_cast<QLineEdit *>(row.valueView)->text(), QStringLiteral("2"));
    EXPECT_EQ(row.unitPopUp->currentText(), QStringLiteral("weeks"));
    clock.advance(86400);
    // The predicate is read after the clock has moved, so the row's 2 weeks are counted back from
    // the new time and show as 2 weeks again. The stored date moves along with the clock.
    editor.setObjectValue(editor.predicate());
    row = editor.rowViews(1);
    EXPECT_EQ(qobject_cast<QLineEdit *>(row.valueView)->text(), QStringLiteral("2"));
    EXPECT_EQ(row.unitPopUp->currentText(), QStringLiteral("weeks"));
    EXPECT_EQ(editor.predicate().subpredicates().first().value().toDateTime(), clock.now().addSecs(-1209600));

    // A value of 0 or less stores now.
    qobject_cast<QLineEdit *>(row.valueView)->setText(QStringLiteral("-3"));
    EXPECT_EQ(editor.predicate().subpredicates().first().value().toDateTime(), clock.now());
}

TEST_F(PredicateEditorTest, PopUpsOfferTheTemplatesChoices)
{
    editor.setObjectValue(Predicate::fromFormat(QStringLiteral("file_type == \"video\" OR file_name ==[cd] \"x\"")));
    const auto compound = editor.rowViews(0);
    EXPECT_EQ(titles(compound.keyPopUp), (QStringList{QStringLiteral("All"), QStringLiteral("Any")}));
    EXPECT_EQ(compound.keyPopUp->currentText(), QStringLiteral("Any"));
    EXPECT_EQ(titles(compound.operatorPopUp), QStringList{QStringLiteral("of the following are true")});

    const auto type = editor.rowViews(1);
    EXPECT_EQ(titles(type.operatorPopUp), QStringList{QStringLiteral("is")});
    EXPECT_EQ(titles(qobject_cast<QComboBox *>(type.valueView)),
              (QStringList{QStringLiteral("video"), QStringLiteral("audio"), QStringLiteral("pictures"),
                           QStringLiteral("documents"), QStringLiteral("applications"), QStringLiteral("archives")}));
    // One title for each key: name, path, extension, size, type and the three dates.
    EXPECT_EQ(titles(type.keyPopUp).size(), 8);

    // A date key offers the date comparisons and then the two time spans.
    auto name = editor.rowViews(2);
    // The key itself is kept as the item's data while the text is only its title, hence the search
    // by data.
    name.keyPopUp->setCurrentIndex(name.keyPopUp->findData(QStringLiteral("access_date")));
    name = editor.rowViews(2);
    EXPECT_EQ(titles(name.operatorPopUp).size(), 8);
    EXPECT_EQ(titles(name.operatorPopUp).mid(6), (QStringList{QStringLiteral("is not within"), QStringLiteral("is within")}));
    // Index 7 is the last entry, "is within". Choosing it moves the row from the date template to
    // the time span one, which brings a unit pop-up, so the views are fetched anew for the checks.
    name.operatorPopUp->setCurrentIndex(7);
    EXPECT_EQ(editor.rowViews(2).rowTemplate->className(), QStringLiteral("QVTimeIntervalRowTemplate"));
    EXPECT_NE(editor.rowViews(2).unitPopUp, nullptr);
}

TEST_F(PredicateEditorTest, RowsAreAddedAndTheLastCannotBeRemoved)
{
    editor.setObjectValue(Predicate::andPredicate({Predicate::fromFormat(QStringLiteral("file_name ==[cd] \"\""))}));
    int changes = 0;
    // Connected after the first predicate is set, so only the changes made below are counted.
    QObject::connect(&editor, &QVPredicateEditor::rowsDidChange, &editor, [&changes] { ++changes; });

    editor.addRow(0);
    EXPECT_EQ(editor.numberOfRows(), 3);
    EXPECT_EQ(editor.rowViews(2).depth, 1);
    // Passing true adds a group together with a first condition: two rows, from 3 to 5, but a
    // single change signal. The condition sits at depth 2, and the root now holds two conditions
    // and the group.
    editor.addRow(2, true);
    EXPECT_EQ(editor.numberOfRows(), 5);
    EXPECT_EQ(editor.rowViews(4).depth, 2);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(editor.predicate().subpredicates().size(), 3);

    editor.removeRow(3); // the group and its condition
    EXPECT_EQ(editor.numberOfRows(), 3);
    editor.removeRow(2);
    editor.removeRow(1);
    ASSERT_EQ(editor.numberOfRows(), 1);
    EXPECT_FALSE(editor.canRemoveRow(0));
    EXPECT_FALSE(editor.rowViews(0).removeButton->isEnabled());
    // Asking to remove the root directly must do nothing, just as its button is disabled.
    editor.removeRow(0);
    EXPECT_EQ(editor.numberOfRows(), 1);

    // The root group cannot be removed with its rows either.
    editor.setObjectValue(QVPredicateEditor().predicate());
    editor.setObjectValue(Predicate::fromFormat(QStringLiteral("file_size > 1 AND file_size < 5")));
    // Row 0 is the root group and stays fixed even while it has conditions; each condition can go.
    EXPECT_FALSE(editor.canRemoveRow(0));
    EXPECT_TRUE(editor.canRemoveRow(1));
}

TEST_F(PredicateEditorTest, ComparisonsNoTemplateTakesAreLeftOut)
{
    // Only the size comparison has a template. LIKE is taken for date keys but not for a name, and
    // color is no known key. What is left out is also missing from the predicate read back, so
    // saving that predicate would lose those conditions.
    editor.setObjectValue(Predicate::fromFormat(QStringLiteral("file_size > 5 AND file_name LIKE \"x\" AND color == \"red\"")));
    EXPECT_EQ(editor.numberOfRows(), 2);
    EXPECT_EQ(editor.predicate(), Predicate::andPredicate({Predicate::fromFormat(QStringLiteral("file_size > 5"))}));
}

} // namespace
