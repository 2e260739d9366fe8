#pragma once
// The row templates of the files finder's preset editor (QVPredicateEditor).
// A template names the keys and operators its rows offer, makes a row's value
// view (and unit pop-up), shows a stored comparison in them and builds the
// comparison back from them. Titles come from the string table.
//
// The editor language: keys "file_name", "file_path", "file_extension",
// "creation_date", "modification_date", "access_date", "file_size",
// "file_type". A time span is stored as LIKE ("is within") or MATCHES ("is not
// within") with the date now − span (tw::Clock); a size as bytes.
//
// Main thread (they make widgets).

#include "Classes/Plugins/FilesFinder/Editor/QVRowTemplateUnits.h"
#include "Platform/Foundation/Predicate.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class QComboBox;
class QWidget;

class QVPredicateEditorRowTemplate {
public:
    using Op = tw::Predicate::Operator;

    virtual ~QVPredicateEditorRowTemplate() = default;
    virtual QString className() const = 0;

    // Compound rows (All / Any) have no keys and operators.
    virtual bool isCompound() const { return false; }
    virtual QStringList keys() const { return m_keys; }
    virtual QList<Op> operators() const { return m_operators; }
    int options() const { return m_options; }

    static QString titleForKey(const QString &key);
    virtual QString titleForOperator(Op op) const;

    // Whether the template shows this comparison (its key and operator).
    bool matches(const tw::Predicate &comparison) const;

    // A new value view for one row, and its unit pop-up (none by default).
    virtual QWidget *createValueView(QWidget *parent) const = 0;
    virtual QComboBox *createUnitPopUp(QWidget *parent) const;
    // Shows the stored comparison's value in the row's views.
    virtual void showValue(const tw::Predicate &comparison, QWidget *valueView, QComboBox *unitPopUp) const = 0;
    // The comparison the row stands for.
    virtual tw::Predicate predicateForRow(const QString &key, Op op, QWidget *valueView, QComboBox *unitPopUp) const = 0;

protected:
    QVPredicateEditorRowTemplate(QStringList keys, QList<Op> operators, int options = 0)
        : m_keys(std::move(keys)), m_operators(std::move(operators)), m_options(options) {}

private:
    QStringList m_keys;
    QList<Op> m_operators;
    int m_options = 0;
};

// file_name, file_path, file_extension: begins with, contains, ends with, is,
// is not; a text; [cd].
class QVFileNameFilePathFileExtensionRowTemplate : public QVPredicateEditorRowTemplate {
public:
    QVFileNameFilePathFileExtensionRowTemplate();
    QString className() const override { return QStringLiteral("QVFileNameFilePathFileExtensionRowTemplate"); }
    QWidget *createValueView(QWidget *parent) const override;
    void showValue(const tw::Predicate &comparison, QWidget *valueView, QComboBox *unitPopUp) const override;
    tw::Predicate predicateForRow(const QString &key, Op op, QWidget *valueView, QComboBox *unitPopUp) const override;
};

// The three date keys with ==, !=, <, >, <=, >= and a date.
class QVCreationModificationAccessDateRowTemplate : public QVPredicateEditorRowTemplate {
public:
    QVCreationModificationAccessDateRowTemplate();
    QString className() const override { return QStringLiteral("QVCreationModificationAccessDateRowTemplate"); }
    QWidget *createValueView(QWidget *parent) const override;
    void showValue(const tw::Predicate &comparison, QWidget *valueView, QComboBox *unitPopUp) const override;
    tw::Predicate predicateForRow(const QString &key, Op op, QWidget *valueView, QComboBox *unitPopUp) const override;
};

// The three date keys with MATCHES ("is not within") and LIKE ("is within"),
// a number and a time unit.
class QVTimeIntervalRowTemplate : public QVPredicateEditorRowTemplate {
public:
    QVTimeIntervalRowTemplate();
    QString className() const override { return QStringLiteral("QVTimeIntervalRowTemplate"); }
    QString titleForOperator(Op op) const override;
    QWidget *createValueView(QWidget *parent) const override;
    QComboBox *createUnitPopUp(QWidget *parent) const override;
    void showValue(const tw::Predicate &comparison, QWidget *valueView, QComboBox *unitPopUp) const override;
    tw::Predicate predicateForRow(const QString &key, Op op, QWidget *valueView, QComboBox *unitPopUp) const override;
};

// file_size with ==, !=, >, >=, <=, <, a whole number (80 wide) and a size
// unit.
class QVFileSizeRowTemplate : public QVPredicateEditorRowTemplate {
public:
    QVFileSizeRowTemplate();
    QString className() const override { return QStringLiteral("QVFileSizeRowTemplate"); }
    QWidget *createValueView(QWidget *parent) const override;
    QComboBox *createUnitPopUp(QWidget *parent) const override;
    void showValue(const tw::Predicate &comparison, QWidget *valueView, QComboBox *unitPopUp) const override;
    tw::Predicate predicateForRow(const QString &key, Op op, QWidget *valueView, QComboBox *unitPopUp) const override;
};

// file_type == one of the six type groups.
class QVFileTypeRowTemplate : public QVPredicateEditorRowTemplate {
public:
    QVFileTypeRowTemplate();
    QString className() const override { return QStringLiteral("QVFileTypeRowTemplate"); }
    static QStringList typeGroups();
    QWidget *createValueView(QWidget *parent) const override;
    void showValue(const tw::Predicate &comparison, QWidget *valueView, QComboBox *unitPopUp) const override;
    tw::Predicate predicateForRow(const QString &key, Op op, QWidget *valueView, QComboBox *unitPopUp) const override;
};

// All (AND) and Any (OR) rows, "of the following are true".
class QVCompoundPredicateEditorRowTemplate : public QVPredicateEditorRowTemplate {
public:
    QVCompoundPredicateEditorRowTemplate();
    QString className() const override { return QStringLiteral("QVCompoundPredicateEditorRowTemplate"); }
    bool isCompound() const override { return true; }
    static QString titleForCompound(tw::Predicate::Type type);
    QWidget *createValueView(QWidget *parent) const override;
    void showValue(const tw::Predicate &comparison, QWidget *valueView, QComboBox *unitPopUp) const override;
    tw::Predicate predicateForRow(const QString &key, Op op, QWidget *valueView, QComboBox *unitPopUp) const override;
};

// The six templates, in the order the editor offers them.
QList<std::shared_ptr<const QVPredicateEditorRowTemplate>> creatAllRowTemplatesForPredicateEditor();
