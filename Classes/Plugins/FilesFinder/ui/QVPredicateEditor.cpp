/*
 * Shows a predicate as indented rows of pop-ups and value fields, and builds a predicate back from
 * them. The tree is kept as a flat list in display order, where a row's depth alone tells which
 * group it belongs to. setObjectValue() flattens a predicate into rows, adding and removing rows
 * edits the list, and predicate() folds it up again. The row templates decide which conditions can
 * be shown and make their value controls; rows refer to them by index. The list and the layout
 * must keep the same order.
 */
#include "Classes/Plugins/FilesFinder/ui/QVPredicateEditor.h"

#include "Platform/Foundation/StringTable.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

using tw::Predicate;
using Op = Predicate::Operator;

// Pixels of left margin for each level: a row at depth 2 starts at 40.
constexpr int kIndentPerLevel = 20;

} // namespace

// One line of the editor. The controls are children of widget and go with it; the row only points
// to them. A row's children are the deeper rows directly after it, so All(A, Any(B, C)) has the
// depths 0, 1, 1, 2, 2.
struct QVPredicateEditor::Row {
    int depth = 0;
    bool compound = false;
    // Index into m_templates, or -1 for none. In a condition's row it also tells which template
    // made the present value controls.
    int templateIndex = -1;
    QWidget *widget = nullptr;
    QHBoxLayout *layout = nullptr;
    QComboBox *keyPopUp = nullptr;
    QComboBox *operatorPopUp = nullptr;
    // Null in a group's row, as is the unit pop-up, and also where the template makes none.
    QWidget *valueView = nullptr;
    QComboBox *unitPopUp = nullptr;
    // Both buttons are null until insertRow() makes them.
    QToolButton *removeButton = nullptr;
    QToolButton *addButton = nullptr;
};

QVPredicateEditor::QVPredicateEditor(QWidget *parent) : QWidget(parent)
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(4, 4, 4, 4);
    m_layout->setSpacing(2);
    // The stretch stays last and pushes the rows up. Rows are inserted before it, so a row's place
    // in the layout equals its index in m_rows.
    m_layout->addStretch(1);
}

// Defined here because destroying the list of rows needs the complete Row type, which only this
// file has.
QVPredicateEditor::~QVPredicateEditor() = default;

void QVPredicateEditor::setRowTemplates(const QList<TemplatePtr> &templates)
{
    m_templates = templates;
    setObjectValue(predicate());
}

void QVPredicateEditor::setCanRemoveAllRows(bool can)
{
    // Nothing but the remove buttons depends on this, so the rows stay as they are.
    m_canRemoveAllRows = can;
    updateButtons();
}

// The keys of all templates in the order they first appear: {a, b} and {b, c} give a, b, c. The
// first of them is the key a blank condition starts with.
QStringList QVPredicateEditor::comparisonKeys() const
{
    QStringList keys;
    for (const TemplatePtr &rowTemplate : m_templates) {
        for (const QString &key : rowTemplate->keys()) {
            if (!keys.contains(key))
                keys.append(key);
        }
    }
    return keys;
}

std::unique_ptr<QVPredicateEditor::Row> QVPredicateEditor::makeCompoundRow(Predicate::Type type, int depth)
{
    auto row = std::make_unique<Row>();
    row->depth = depth;
    row->compound = true;
    for (int i = 0; i < m_templates.size(); ++i) {
        if (m_templates.at(i)->isCompound()) {
            row->templateIndex = i;
            break;
        }
    }
    row->widget = new QWidget(this);
    row->layout = new QHBoxLayout(row->widget);
    row->layout->setContentsMargins(depth * kIndentPerLevel, 0, 0, 0);
    row->keyPopUp = new QComboBox(row->widget);
    // The type is stored as the entry's data, and buildPredicate() reads it from there, so the
    // translated titles carry no meaning.
    row->keyPopUp->addItem(QVCompoundPredicateEditorRowTemplate::titleForCompound(Predicate::Type::And), int(Predicate::Type::And));
    row->keyPopUp->addItem(QVCompoundPredicateEditorRowTemplate::titleForCompound(Predicate::Type::Or), int(Predicate::Type::Or));
    row->keyPopUp->setCurrentIndex(type == Predicate::Type::Or ? 1 : 0);
    row->operatorPopUp = new QComboBox(row->widget);
    row->operatorPopUp->addItem(tw::localizedString(QStringLiteral("of the following are true")));
    row->layout->addWidget(row->keyPopUp);
    row->layout->addWidget(row->operatorPopUp);
    // Connected after the index is set, so building the row does not count as an edit.
    connect(row->keyPopUp, &QComboBox::currentIndexChanged, this, &QVPredicateEditor::predicateEdited);
    return row;
}

// Builds the row for a condition. A comparison that no template matches, such as the default
// predicate used for new rows, gets the first key and the first operator offered for it.
std::unique_ptr<QVPredicateEditor::Row> QVPredicateEditor::makeComparisonRow(const Predicate &comparison, int depth)
{
    auto row = std::make_unique<Row>();
    row->depth = depth;
    row->widget = new QWidget(this);
    row->layout = new QHBoxLayout(row->widget);
    row->layout->setContentsMargins(depth * kIndentPerLevel, 0, 0, 0);
    row->keyPopUp = new QComboBox(row->widget);
    for (const QString &key : comparisonKeys())
        row->keyPopUp->addItem(QVPredicateEditorRowTemplate::titleForKey(key), key);
    row->operatorPopUp = new QComboBox(row->widget);
    row->layout->addWidget(row->keyPopUp);
    row->layout->addWidget(row->operatorPopUp);

    int templateIndex = -1;
    for (int i = 0; i < m_templates.size(); ++i) {
        if (m_templates.at(i)->matches(comparison)) {
            templateIndex = i;
            break;
        }
    }
    const QString key = templateIndex >= 0 ? comparison.keyPath() : row->keyPopUp->itemData(0).toString();
    row->keyPopUp->setCurrentIndex(std::max(0, row->keyPopUp->findData(key)));
    fillOperators(*row, key, templateIndex, comparison.op());
    // Only now can the value be filled in: fillOperators() has made the value controls and set the
    // row's template index.
    if (templateIndex >= 0)
        m_templates.at(row->templateIndex)->showValue(comparison, row->valueView, row->unitPopUp);

    // The plain pointer stays right when the row is moved into m_rows and when other rows shift
    // its index. The pop-ups are connected after they are filled, so the set-up does not run
    // keyChanged() or operatorChanged().
    Row *raw = row.get();
    connect(row->keyPopUp, &QComboBox::currentIndexChanged, this, [this, raw] { keyChanged(raw); });
    connect(row->operatorPopUp, &QComboBox::currentIndexChanged, this, [this, raw] { operatorChanged(raw); });
    return row;
}

// Offers the operators of every template that knows the key, in one pop-up. If template 0 has two
// operators and template 2 has three, entry 3 is the second of template 2 and carries {2, op}. The
// preferred pair is selected if it is offered, otherwise the first entry.
void QVPredicateEditor::fillOperators(Row &row, const QString &key, int preferredTemplate, Op preferredOp)
{
    // Clearing and filling would otherwise call operatorChanged() for passing states. The blocker
    // also silences the final selection, so updateValueViews() is called by hand below.
    const QSignalBlocker blocker(row.operatorPopUp);
    row.operatorPopUp->clear();
    int selected = 0;
    for (int t = 0; t < m_templates.size(); ++t) {
        const TemplatePtr &rowTemplate = m_templates.at(t);
        if (rowTemplate->isCompound() || !rowTemplate->keys().contains(key))
            continue;
        for (Op op : rowTemplate->operators()) {
            // The count before adding is the index the new entry will get.
            if (t == preferredTemplate && op == preferredOp)
                selected = row.operatorPopUp->count();
            row.operatorPopUp->addItem(rowTemplate->titleForOperator(op), QVariantList{t, int(op)});
        }
    }
    row.operatorPopUp->setCurrentIndex(selected);
    updateValueViews(row);
}

// Makes the value controls fit the chosen operator's template. Within one template they are left
// alone, so a typed value survives a change of operator.
void QVPredicateEditor::updateValueViews(Row &row)
{
    const QVariantList data = row.operatorPopUp->currentData().toList();
    const int templateIndex = data.isEmpty() ? -1 : data.at(0).toInt();
    if (templateIndex == row.templateIndex)
        return;
    // Deleted at once, which works because the calls leading here come from the key and operator
    // pop-ups, not from these controls. The pointers are cleared since the new template may make
    // neither.
    delete row.valueView;
    delete row.unitPopUp;
    row.valueView = nullptr;
    row.unitPopUp = nullptr;
    row.templateIndex = templateIndex;
    if (templateIndex < 0)
        return;
    const TemplatePtr &rowTemplate = m_templates.at(templateIndex);
    row.valueView = rowTemplate->createValueView(row.widget);
    row.unitPopUp = rowTemplate->createUnitPopUp(row.widget);
    // Value and unit sit after the two pop-ups, before the stretch and buttons.
    int position = 2;
    if (row.valueView) {
        row.layout->insertWidget(position++, row.valueView);
        // Only these three kinds of control report edits. A template that makes another kind needs
        // its own branch here, or its changes go unnoticed.
        if (auto *field = qobject_cast<QLineEdit *>(row.valueView))
            connect(field, &QLineEdit::textChanged, this, &QVPredicateEditor::predicateEdited);
        else if (auto *popUp = qobject_cast<QComboBox *>(row.valueView))
            connect(popUp, &QComboBox::currentIndexChanged, this, &QVPredicateEditor::predicateEdited);
        else if (auto *edit = qobject_cast<QDateTimeEdit *>(row.valueView))
            connect(edit, &QDateTimeEdit::dateTimeChanged, this, &QVPredicateEditor::predicateEdited);
    }
    if (row.unitPopUp) {
        // The unit lands at 3 after a value control, or at 2 without one.
        row.layout->insertWidget(position, row.unitPopUp);
        connect(row.unitPopUp, &QComboBox::currentIndexChanged, this, &QVPredicateEditor::predicateEdited);
    }
}

void QVPredicateEditor::keyChanged(Row *row)
{
    // Read before the refill, which clears the pop-up and with it the old choice.
    const QVariantList current = row->operatorPopUp->currentData().toList();
    const int oldTemplate = current.isEmpty() ? -1 : current.at(0).toInt();
    const Op oldOp = current.isEmpty() ? Op::Equal : Op(current.at(1).toInt());
    // The same operator of the same template stays chosen when it applies.
    fillOperators(*row, row->keyPopUp->currentData().toString(), oldTemplate, oldOp);
    emit predicateEdited();
}

void QVPredicateEditor::operatorChanged(Row *row)
{
    updateValueViews(*row);
    emit predicateEdited();
}

// Adds a predicate's rows depth first, each group before its members. A condition that no template
// matches gets no row, so predicate() will not return it either.
void QVPredicateEditor::appendRows(const Predicate &predicate, int depth, std::vector<std::unique_ptr<Row>> &rows)
{
    if (predicate.isCompound()) {
        rows.push_back(makeCompoundRow(predicate.type(), depth));
        for (const Predicate &sub : predicate.subpredicates())
            appendRows(sub, depth + 1, rows);
        return;
    }
    if (predicate.type() != Predicate::Type::Comparison)
        return;
    const bool taken = std::any_of(m_templates.begin(), m_templates.end(),
                                   [&predicate](const TemplatePtr &t) { return t->matches(predicate); });
    if (taken)
        rows.push_back(makeComparisonRow(predicate, depth));
}

// Replaces all rows. Their widgets are deleted at once, so this must not be reached from a signal
// of a row's own control; removeRow() defers the deletion for that reason.
void QVPredicateEditor::setObjectValue(const Predicate &predicate)
{
    for (auto &row : m_rows)
        delete row->widget;
    m_rows.clear();
    std::vector<std::unique_ptr<Row>> rows;
    if (!m_templates.isEmpty()) {
        appendRows(predicate, 0, rows);
        // If nothing could be shown, the editor starts with an All group holding one blank
        // condition. Without templates it stays empty.
        if (rows.empty()) {
            rows.push_back(makeCompoundRow(Predicate::Type::And, 0));
            rows.push_back(makeComparisonRow(Predicate(), 1));
        }
    }
    for (auto &row : rows)
        insertRow(int(m_rows.size()), std::move(row));
    updateButtons();
}

// Finishes a row and places it at the index. The stretch and buttons are added here, after the
// pop-ups and value controls. The caller must update the remove buttons once its insertions are
// done.
void QVPredicateEditor::insertRow(int index, std::unique_ptr<Row> row)
{
    Row *raw = row.get();
    raw->layout->addStretch(1);
    raw->removeButton = new QToolButton(raw->widget);
    raw->removeButton->setText(QStringLiteral("\u2212"));
    raw->removeButton->setIcon(QIcon::fromTheme(QStringLiteral("list-remove")));
    raw->addButton = new QToolButton(raw->widget);
    raw->addButton->setText(QStringLiteral("+"));
    raw->addButton->setIcon(QIcon::fromTheme(QStringLiteral("list-add")));
    auto *menu = new QMenu(raw->addButton);
    // The row's index is looked up at the click, since rows added or removed above it will have
    // shifted it.
    menu->addAction(tw::localizedString(QStringLiteral("Add Condition")), this, [this, raw] { addRow(indexOf(raw), false); });
    menu->addAction(tw::localizedString(QStringLiteral("Add Group")), this, [this, raw] { addRow(indexOf(raw), true); });
    raw->addButton->setMenu(menu);
    raw->addButton->setPopupMode(QToolButton::MenuButtonPopup);
    raw->layout->addWidget(raw->removeButton);
    raw->layout->addWidget(raw->addButton);
    connect(raw->removeButton, &QToolButton::clicked, this, [this, raw] { removeRow(indexOf(raw)); });
    connect(raw->addButton, &QToolButton::clicked, this, [this, raw] { addRow(indexOf(raw), false); });
    // The layout and m_rows take the same index; later insertions rely on the two matching.
    m_layout->insertWidget(index, raw->widget);
    m_rows.insert(m_rows.begin() + index, std::move(row));
}

int QVPredicateEditor::indexOf(const Row *row) const
{
    for (size_t i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].get() == row)
            return int(i);
    }
    // addRow() and removeRow() both ignore -1.
    return -1;
}

// The index just past a row and everything below it. With the depths 0, 1, 1, 2, 1, the end for
// row 2 is 4. A condition ends at index + 1. The index must be valid.
int QVPredicateEditor::subtreeEnd(int index) const
{
    int end = index + 1;
    while (end < int(m_rows.size()) && m_rows[size_t(end)]->depth > m_rows[size_t(index)]->depth)
        ++end;
    return end;
}

// Gives access to a row's controls; an index out of range gives a default result. The pointers
// hold only until the row is removed or a change of template rebuilds its value controls.
QVPredicateEditor::RowViews QVPredicateEditor::rowViews(int index) const
{
    RowViews views;
    if (index < 0 || index >= int(m_rows.size()))
        return views;
    const Row &row = *m_rows[size_t(index)];
    views.depth = row.depth;
    views.rowTemplate = row.templateIndex >= 0 ? m_templates.at(row.templateIndex).get() : nullptr;
    views.keyPopUp = row.keyPopUp;
    views.operatorPopUp = row.operatorPopUp;
    views.valueView = row.valueView;
    views.unitPopUp = row.unitPopUp;
    views.removeButton = row.removeButton;
    views.addButton = row.addButton;
    return views;
}

// Adds after a group's last member if the row is a group, or right below a condition as its
// neighbour. With the depths 0, 1, 1, adding at row 0 inserts at 3 and adding at row 1 inserts at
// 2, both at depth 1.
void QVPredicateEditor::addRow(int index, bool group)
{
    if (index < 0 || index >= int(m_rows.size()))
        return;
    const Row &anchor = *m_rows[size_t(index)];
    const int depth = anchor.compound ? anchor.depth + 1 : anchor.depth;
    int position = anchor.compound ? subtreeEnd(index) : index + 1;
    if (!anchor.compound && anchor.depth == 0) {
        // A lone condition at the top gets an All row above it first.
        insertRow(index, makeCompoundRow(Predicate::Type::And, 0));
        // Every row from here on moves one level in and so belongs to the new group. The condition
        // is then at depth 1, so the call below does not come this way again, and it alone sends
        // the signals.
        for (int i = index + 1; i < int(m_rows.size()); ++i) {
            m_rows[size_t(i)]->depth += 1;
            m_rows[size_t(i)]->layout->setContentsMargins(m_rows[size_t(i)]->depth * kIndentPerLevel, 0, 0, 0);
        }
        addRow(index + 1, group);
        return;
    }
    if (group) {
        insertRow(position, makeCompoundRow(Predicate::Type::And, depth));
        // A new group starts with one blank condition, so it is never added empty.
        insertRow(position + 1, makeComparisonRow(Predicate(), depth + 1));
    } else {
        insertRow(position, makeComparisonRow(Predicate(), depth));
    }
    updateButtons();
    emit rowsDidChange();
    emit predicateEdited();
}

// Removing a group takes its members too, so they are all counted. With the depths 0, 1, 1, row 0
// would leave nothing and is refused, while row 1 leaves two rows and is allowed.
bool QVPredicateEditor::canRemoveRow(int index) const
{
    if (index < 0 || index >= int(m_rows.size()))
        return false;
    if (m_canRemoveAllRows)
        return true;
    const int removed = subtreeEnd(index) - index;
    return int(m_rows.size()) - removed >= 1;
}

void QVPredicateEditor::removeRow(int index)
{
    if (!canRemoveRow(index))
        return;
    const int end = subtreeEnd(index);
    // Runs backwards so that each erase leaves the lower indexes valid. The widget is hidden at
    // once because it exists until the event loop deletes it, while the Row itself is gone right
    // away.
    for (int i = end - 1; i >= index; --i) {
        // Deleted later: the row's own button may be sending this.
        m_rows[size_t(i)]->widget->hide();
        m_rows[size_t(i)]->widget->deleteLater();
        m_rows.erase(m_rows.begin() + i);
    }
    updateButtons();
    emit rowsDidChange();
    emit predicateEdited();
}

// Needed after every change to the rows: whether one may go depends on how many would be left.
void QVPredicateEditor::updateButtons()
{
    for (size_t i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i]->removeButton)
            m_rows[i]->removeButton->setEnabled(canRemoveRow(int(i)));
    }
}

// Builds the predicate of the row at index and moves index past its whole subtree, so the caller
// continues at the next sibling. The index must be valid on entry.
Predicate QVPredicateEditor::buildPredicate(int &index) const
{
    const Row &row = *m_rows[size_t(index)];
    ++index;
    if (row.compound) {
        QList<Predicate> children;
        while (index < int(m_rows.size()) && m_rows[size_t(index)]->depth > row.depth) {
            const Predicate child = buildPredicate(index);
            // Conditions that give no valid predicate are left out, so an unfinished row does not
            // spoil its group.
            if (child.isValid())
                children.append(child);
        }
        const auto type = Predicate::Type(row.keyPopUp->currentData().toInt());
        return type == Predicate::Type::Or ? Predicate::orPredicate(children) : Predicate::andPredicate(children);
    }
    if (row.templateIndex < 0)
        return {};
    const QVariantList data = row.operatorPopUp->currentData().toList();
    // The entry must hold both template and operator; an empty pop-up gives an empty list.
    if (data.size() < 2)
        return {};
    return m_templates.at(row.templateIndex)
        ->predicateForRow(row.keyPopUp->currentData().toString(), Op(data.at(1).toInt()), row.valueView, row.unitPopUp);
}

// Builds the predicate from the rows as they stand. A single valid root is returned as it is, so a
// lone condition is not wrapped in a group; otherwise the valid roots are joined with And.
Predicate QVPredicateEditor::predicate() const
{
    if (m_rows.empty())
        return {};
    QList<Predicate> roots;
    int index = 0;
    while (index < int(m_rows.size())) {
        const Predicate p = buildPredicate(index);
        if (p.isValid())
            roots.append(p);
    }
    if (roots.size() == 1)
        return roots.first();
    return Predicate::andPredicate(roots);
}
