#pragma once
// The preset editor: rows of conditions nested under "All" / "Any" rows
// ("of the following are true"). Each comparison row has a key pop-up, an
// operator pop-up and a value view (with a unit pop-up for sizes and time
// spans), made by the row templates (QVPredicateEditorRowTemplates); every
// row has remove and add buttons (the add button's menu also adds a group).
//
// setObjectValue shows a stored predicate, matching each comparison to the
// first template that has its key and operator (a comparison no template
// takes is left out); predicate() builds the predicate from the rows.
// rowsDidChange is sent when rows are added or removed, predicateEdited on
// every change of a row's controls or rows. Main thread.

#include "Classes/Plugins/FilesFinder/ui/QVPredicateEditorRowTemplates.h"

#include <QWidget>

#include <memory>
#include <vector>

class QAbstractButton;
class QComboBox;
class QVBoxLayout;

class QVPredicateEditor : public QWidget {
    Q_OBJECT
public:
    using TemplatePtr = std::shared_ptr<const QVPredicateEditorRowTemplate>;

    explicit QVPredicateEditor(QWidget *parent = nullptr);
    ~QVPredicateEditor() override;

    void setRowTemplates(const QList<TemplatePtr> &templates);
    QList<TemplatePtr> rowTemplates() const { return m_templates; }
    // When false (the default), the last remaining row cannot be removed.
    void setCanRemoveAllRows(bool can);

    void setObjectValue(const tw::Predicate &predicate);
    tw::Predicate predicate() const;

    // Rows, for the tool and for tests.
    struct RowViews {
        int depth = 0;
        const QVPredicateEditorRowTemplate *rowTemplate = nullptr;
        QComboBox *keyPopUp = nullptr;
        QComboBox *operatorPopUp = nullptr;
        QWidget *valueView = nullptr;
        QComboBox *unitPopUp = nullptr;
        QAbstractButton *removeButton = nullptr;
        QAbstractButton *addButton = nullptr;
    };
    int numberOfRows() const { return int(m_rows.size()); }
    RowViews rowViews(int index) const;
    // Adds a condition (or an All group holding one condition) below the
    // row: inside it for a group row, after it otherwise.
    void addRow(int index, bool group = false);
    bool canRemoveRow(int index) const;
    void removeRow(int index);

signals:
    void rowsDidChange();
    void predicateEdited();

private:
    struct Row;

    std::unique_ptr<Row> makeCompoundRow(tw::Predicate::Type type, int depth);
    std::unique_ptr<Row> makeComparisonRow(const tw::Predicate &comparison, int depth);
    void appendRows(const tw::Predicate &predicate, int depth, std::vector<std::unique_ptr<Row>> &rows);
    void insertRow(int index, std::unique_ptr<Row> row);
    void fillOperators(Row &row, const QString &key, int preferredTemplate, tw::Predicate::Operator preferredOp);
    void updateValueViews(Row &row);
    void keyChanged(Row *row);
    void operatorChanged(Row *row);
    void updateButtons();
    int indexOf(const Row *row) const;
    int subtreeEnd(int index) const;
    tw::Predicate buildPredicate(int &index) const;
    QStringList comparisonKeys() const;

    QList<TemplatePtr> m_templates;
    std::vector<std::unique_ptr<Row>> m_rows;
    QVBoxLayout *m_layout = nullptr;
    bool m_canRemoveAllRows = false;
};
