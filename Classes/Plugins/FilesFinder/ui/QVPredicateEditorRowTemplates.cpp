/*
 * Turns stored comparisons into row widgets and row widgets back into comparisons, one template
 * per kind of condition. For each row, a template makes the value view and perhaps a unit pop-up,
 * showValue fills them from a tw::Predicate, and predicateForRow reads them again. Templates keep
 * nothing about a row: all of its state lives in the widgets passed in, so one const template can
 * serve many rows. Sizes and time spans pass through QVRowTemplateUnits in both directions, and
 * time spans are also tied to the current tw::Clock time.
 */
#include "Classes/Plugins/FilesFinder/ui/QVPredicateEditorRowTemplates.h"

#include "Classes/Plugins/FilesFinder/Editor/QVOnlyIntegerValueFormatter.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/StringTable.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QValidator>

#include <cmath>

namespace {

using tw::Predicate;
using Op = Predicate::Operator;
using QVRowTemplateUnits::Table;

// Shared by the date row and the time-span row. Their operator lists do not overlap, so key and
// operator together still pick a single template; an operator added to both would make the choice
// depend on template order.
const QStringList kDateKeys = {QStringLiteral("creation_date"), QStringLiteral("modification_date"),
                               QStringLiteral("access_date")};

// Refuses what the formatter refuses, with the system beep.
class BeepingFormatterValidator : public QValidator {
public:
    explicit BeepingFormatterValidator(QObject *parent) : QValidator(parent) {}
    State validate(QString &input, int &) const override
    {
        // The whole text as it would be after the edit is tested, not just the new character.
        // Intermediate is not used: a half-typed number the formatter allows counts as Acceptable,
        // and Invalid makes the line edit drop the keystroke.
        if (m_formatter.isPartialStringValid(input))
            return Acceptable;
        QApplication::beep();
        return Invalid;
    }

private:
    QVOnlyIntegerValueFormatter m_formatter;
};

// Items follow the order of unitKeys(table), and rows read and set the unit by index alone.
// Sorting the pop-up or inserting an item would therefore change which unit a row means.
QComboBox *unitPopUp(Table table, QWidget *parent)
{
    auto *popUp = new QComboBox(parent);
    popUp->setObjectName(QStringLiteral("unitPopUpButton"));
    for (const QString &key : QVRowTemplateUnits::unitKeys(table))
        popUp->addItem(tw::localizedString(key));
    popUp->setCurrentIndex(0);
    return popUp;
}

QString numberText(double value)
{
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

} // namespace

// Base -----------------------------------------------------------------------

QString QVPredicateEditorRowTemplate::titleForKey(const QString &key)
{
    // Built once, on the first call. It holds string-table keys rather than finished titles, since
    // the lookup in the string table happens on each call.
    static const QMap<QString, QString> titles = {
        {QStringLiteral("file_name"), QStringLiteral("file name")},
        {QStringLiteral("file_path"), QStringLiteral("file path")},
        {QStringLiteral("file_extension"), QStringLiteral("file extension")},
        {QStringLiteral("creation_date"), QStringLiteral("Creation date")},
        {QStringLiteral("modification_date"), QStringLiteral("modification date")},
        {QStringLiteral("access_date"), QStringLiteral("access date")},
        {QStringLiteral("file_size"), QStringLiteral("file size")},
        {QStringLiteral("file_type"), QStringLiteral("file type")},
    };
    const auto it = titles.constFind(key);
    // A key without an entry is shown under its raw name.
    return it == titles.constEnd() ? key : tw::localizedString(it.value());
}

// These words serve text, date and size rows alike, so an earlier date also reads "is less than".
// The time-span row overrides this for its two operators and falls back here for others.
QString QVPredicateEditorRowTemplate::titleForOperator(Op op) const
{
    switch (op) {
    case Op::BeginsWith: return tw::localizedString(QStringLiteral("begins with"));
    case Op::Contains: return tw::localizedString(QStringLiteral("contains"));
    case Op::EndsWith: return tw::localizedString(QStringLiteral("ends with"));
    case Op::Equal: return tw::localizedString(QStringLiteral("is"));
    case Op::NotEqual: return tw::localizedString(QStringLiteral("is not"));
    case Op::Less: return tw::localizedString(QStringLiteral("is less than"));
    case Op::Greater: return tw::localizedString(QStringLiteral("is greater than"));
    case Op::LessOrEqual: return tw::localizedString(QStringLiteral("is less than or equal to"));
    case Op::GreaterOrEqual: return tw::localizedString(QStringLiteral("is greater than or equal to"));
    default: return tw::Predicate::operatorText(op);
    }
}

// Only type, key and operator count; value and options are not compared. So showValue must cope
// with a value of another type, and a text comparison stored without the [cd] options gets them
// when the row is built back. A compound template has empty lists and matches nothing.
bool QVPredicateEditorRowTemplate::matches(const Predicate &comparison) const
{
    return comparison.type() == Predicate::Type::Comparison && keys().contains(comparison.keyPath())
        && operators().contains(comparison.op());
}

// Rows without a unit get null here, and it is passed on as the unitPopUp argument of showValue
// and predicateForRow.
QComboBox *QVPredicateEditorRowTemplate::createUnitPopUp(QWidget *) const
{
    return nullptr;
}

// Text row -------------------------------------------------------------------

QVFileNameFilePathFileExtensionRowTemplate::QVFileNameFilePathFileExtensionRowTemplate()
    : QVPredicateEditorRowTemplate({QStringLiteral("file_name"), QStringLiteral("file_path"), QStringLiteral("file_extension")},
                                   {Op::BeginsWith, Op::Contains, Op::EndsWith, Op::Equal, Op::NotEqual},
                                   Predicate::CaseInsensitive | Predicate::DiacriticInsensitive)
{
}

QWidget *QVFileNameFilePathFileExtensionRowTemplate::createValueView(QWidget *parent) const
{
    auto *field = new QLineEdit(parent);
    field->setMinimumWidth(140);
    return field;
}

void QVFileNameFilePathFileExtensionRowTemplate::showValue(const Predicate &comparison, QWidget *valueView, QComboBox *) const
{
    if (auto *field = qobject_cast<QLineEdit *>(valueView))
        field->setText(comparison.value().toString());
}

Predicate QVFileNameFilePathFileExtensionRowTemplate::predicateForRow(const QString &key, Op op, QWidget *valueView, QComboBox *) const
{
    const auto *field = qobject_cast<QLineEdit *>(valueView);
    // The text goes in exactly as typed, spaces included, unlike the number fields, which are
    // trimmed. The options come from the template, which makes the comparison ignore case and
    // diacritics.
    return Predicate::comparison(key, op, field ? field->text() : QString(), options());
}

// Date row -------------------------------------------------------------------

QVCreationModificationAccessDateRowTemplate::QVCreationModificationAccessDateRowTemplate()
    : QVPredicateEditorRowTemplate(kDateKeys, {Op::Equal, Op::NotEqual, Op::Less, Op::Greater, Op::LessOrEqual, Op::GreaterOrEqual})
{
}

QWidget *QVCreationModificationAccessDateRowTemplate::createValueView(QWidget *parent) const
{
    // A new row starts at the current moment in local time, and keeps it if showValue finds no
    // date to show.
    auto *edit = new QDateTimeEdit(tw::Clock::now().toLocalTime(), parent);
    edit->setCalendarPopup(true);
    return edit;
}

void QVCreationModificationAccessDateRowTemplate::showValue(const Predicate &comparison, QWidget *valueView, QComboBox *) const
{
    auto *edit = qobject_cast<QDateTimeEdit *>(valueView);
    // Dates are stored in UTC but edited in local time; predicateForRow converts back. At UTC+2, a
    // stored 12:00 shows as 14:00 and is stored as 12:00 again. A value that is not a date leaves
    // the editor unchanged.
    if (edit && comparison.value().typeId() == QMetaType::QDateTime)
        edit->setDateTime(comparison.value().toDateTime().toLocalTime());
}

Predicate QVCreationModificationAccessDateRowTemplate::predicateForRow(const QString &key, Op op, QWidget *valueView, QComboBox *) const
{
    const auto *edit = qobject_cast<QDateTimeEdit *>(valueView);
    return Predicate::comparison(key, op, (edit ? edit->dateTime() : tw::Clock::now()).toUTC());
}

// Time-span row --------------------------------------------------------------

QVTimeIntervalRowTemplate::QVTimeIntervalRowTemplate()
    : QVPredicateEditorRowTemplate(kDateKeys, {Op::Matches, Op::Like})
{
}

// Like and Matches do no text matching here; they only carry the two meanings "within" and "not
// within", so their usual titles would mislead.
QString QVTimeIntervalRowTemplate::titleForOperator(Op op) const
{
    if (op == Op::Like)
        return tw::localizedString(QStringLiteral("is within"));
    if (op == Op::Matches)
        return tw::localizedString(QStringLiteral("is not within"));
    return QVPredicateEditorRowTemplate::titleForOperator(op);
}

QWidget *QVTimeIntervalRowTemplate::createValueView(QWidget *parent) const
{
    auto *field = new QLineEdit(parent);
    field->setFixedWidth(80);
    return field;
}

QComboBox *QVTimeIntervalRowTemplate::createUnitPopUp(QWidget *parent) const
{
    return unitPopUp(Table::TimeSpan, parent);
}

// Recovers the span from the stored date by measuring its distance to the clock at the time of the
// call. A date 7,200,000 ms back gives 7200 seconds, and fabs gives the same for a date that far
// ahead. A plain number is taken as seconds already. Strings are excluded explicitly because
// QVariant would agree to convert them; they leave the span at 0.
void QVTimeIntervalRowTemplate::showValue(const Predicate &comparison, QWidget *valueView, QComboBox *unitPopUp) const
{
    double span = 0;
    const QVariant value = comparison.value();
    if (value.typeId() == QMetaType::QDateTime)
        span = std::fabs(double(value.toDateTime().msecsTo(tw::Clock::now())) / 1000.0);
    else if (value.typeId() != QMetaType::QString && value.canConvert<double>())
        span = value.toDouble();
    double base = 0;
    int unit = 0;
    // Splits the seconds into the number for the field and the index of its unit, which is also
    // the position in the pop-up.
    QVRowTemplateUnits::getBase(Table::TimeSpan, &base, &unit, span);
    if (auto *field = qobject_cast<QLineEdit *>(valueView))
        field->setText(numberText(base));
    if (unitPopUp)
        unitPopUp->setCurrentIndex(unit);
}

Predicate QVTimeIntervalRowTemplate::predicateForRow(const QString &key, Op op, QWidget *valueView, QComboBox *unitPopUp) const
{
    const auto *field = qobject_cast<QLineEdit *>(valueView);
    const double value = field ? field->text().trimmed().toDouble() : 0;
    const int unit = unitPopUp ? unitPopUp->currentIndex() : 0;
    // Empty, unreadable, zero or negative input becomes a span of 0, so the stored date is the
    // current time and never lies in the future.
    const double span = value > 0 ? QVRowTemplateUnits::timeIntervalFromBase(Table::TimeSpan, value, unit) : 0;
    // A span of 90 seconds moves the date back by 90,000 ms. Rounding, rather than cutting off,
    // keeps a fraction that is slightly too small in binary from losing a millisecond.
    const QDateTime date = tw::Clock::now().toUTC().addMSecs(-qint64(std::llround(span * 1000.0)));
    // Whatever operator comes in, the result is one of the two this template matches, so the
    // comparison can be shown again as a time span.
    return Predicate::comparison(key, op == Op::Like ? Op::Like : Op::Matches, date);
}

// Size row -------------------------------------------------------------------

QVFileSizeRowTemplate::QVFileSizeRowTemplate()
    : QVPredicateEditorRowTemplate({QStringLiteral("file_size")},
                                   {Op::Equal, Op::NotEqual, Op::Greater, Op::GreaterOrEqual, Op::LessOrEqual, Op::Less})
{
}

QWidget *QVFileSizeRowTemplate::createValueView(QWidget *parent) const
{
    auto *field = new QLineEdit(parent);
    field->setFixedWidth(80);
    // The field is the validator's parent and deletes it along with itself.
    field->setValidator(new BeepingFormatterValidator(field));
    return field;
}

QComboBox *QVFileSizeRowTemplate::createUnitPopUp(QWidget *parent) const
{
    return unitPopUp(Table::Size, parent);
}

void QVFileSizeRowTemplate::showValue(const Predicate &comparison, QWidget *valueView, QComboBox *unitPopUp) const
{
    double base = 0;
    int unit = 0;
    // The stored value is a byte count; it is split into a number and a unit index, just as for
    // time spans.
    QVRowTemplateUnits::getBase(Table::Size, &base, &unit, comparison.value().toDouble());
    if (auto *field = qobject_cast<QLineEdit *>(valueView))
        field->setText(numberText(base));
    if (unitPopUp)
        unitPopUp->setCurrentIndex(unit);
}

Predicate QVFileSizeRowTemplate::predicateForRow(const QString &key, Op op, QWidget *valueView, QComboBox *unitPopUp) const
{
    const auto *field = qobject_cast<QLineEdit *>(valueView);
    const double value = field ? field->text().trimmed().toDouble() : 0;
    // Despite its name, the function yields bytes when given the size table. Text that does not
    // parse counts as 0.
    const double amount = QVRowTemplateUnits::timeIntervalFromBase(Table::Size, value, unitPopUp ? unitPopUp->currentIndex() : 0);
    // Whole byte counts are stored as integers, so the text reads "500000000".
    if (amount == std::floor(amount) && std::fabs(amount) < 9.0e18)
        return Predicate::comparison(key, op, qint64(amount));
    // Reached for a fractional byte count or one of 9.0e18 and above. That bound stays under the
    // qint64 maximum of about 9.22e18, so the cast above cannot overflow.
    return Predicate::comparison(key, op, amount);
}

// Type row -------------------------------------------------------------------

QVFileTypeRowTemplate::QVFileTypeRowTemplate()
    : QVPredicateEditorRowTemplate({QStringLiteral("file_type")}, {Op::Equal})
{
}

// These untranslated names are what a preset stores, so renaming one would leave older presets
// without a matching item. The order is that of the pop-up, and the first name is the fallback
// when there is no pop-up.
QStringList QVFileTypeRowTemplate::typeGroups()
{
    return {QStringLiteral("video"),     QStringLiteral("audio"),        QStringLiteral("pictures"),
            QStringLiteral("documents"), QStringLiteral("applications"), QStringLiteral("archives")};
}

QWidget *QVFileTypeRowTemplate::createValueView(QWidget *parent) const
{
    auto *popUp = new QComboBox(parent);
    // The label is translated while the item data keeps the raw name, so a preset does not depend
    // on the language.
    for (const QString &group : typeGroups())
        popUp->addItem(tw::localizedString(group), group);
    return popUp;
}

void QVFileTypeRowTemplate::showValue(const Predicate &comparison, QWidget *valueView, QComboBox *) const
{
    auto *popUp = qobject_cast<QComboBox *>(valueView);
    if (!popUp)
        return;
    // Searches the item data, not the visible label. An unknown group gives -1 and leaves the
    // selection as it was.
    const int index = popUp->findData(comparison.value().toString());
    if (index >= 0)
        popUp->setCurrentIndex(index);
}

Predicate QVFileTypeRowTemplate::predicateForRow(const QString &key, Op op, QWidget *valueView, QComboBox *) const
{
    const auto *popUp = qobject_cast<QComboBox *>(valueView);
    return Predicate::comparison(key, op, popUp ? popUp->currentData().toString() : typeGroups().first());
}

// Compound row ---------------------------------------------------------------

QVCompoundPredicateEditorRowTemplate::QVCompoundPredicateEditorRowTemplate()
    : QVPredicateEditorRowTemplate({}, {})
{
}

// Every type other than Or is titled "All".
QString QVCompoundPredicateEditorRowTemplate::titleForCompound(Predicate::Type type)
{
    return tw::localizedString(type == Predicate::Type::Or ? QStringLiteral("Any") : QStringLiteral("All"));
}

QWidget *QVCompoundPredicateEditorRowTemplate::createValueView(QWidget *) const
{
    return nullptr;
}

void QVCompoundPredicateEditorRowTemplate::showValue(const Predicate &, QWidget *, QComboBox *) const {}

// A group row has no key, operator or value of its own, so it yields a default-constructed
// predicate.
Predicate QVCompoundPredicateEditorRowTemplate::predicateForRow(const QString &, Op, QWidget *, QComboBox *) const
{
    return {};
}

// Makes new template objects on each call. No comparison fits two of them: only the date and
// time-span rows share keys, and their operators differ. The order therefore sets what is offered
// first, not which template shows a stored comparison.
QList<std::shared_ptr<const QVPredicateEditorRowTemplate>> creatAllRowTemplatesForPredicateEditor()
{
    return {
        std::make_shared<QVFileNameFilePathFileExtensionRowTemplate>(),
        std::make_shared<QVCreationModificationAccessDateRowTemplate>(),
        std::make_shared<QVTimeIntervalRowTemplate>(),
        std::make_shared<QVFileSizeRowTemplate>(),
        std::make_shared<QVFileTypeRowTemplate>(),
        std::make_shared<QVCompoundPredicateEditorRowTemplate>(),
    };
}
