#pragma once
// The results table of the selected preset: the content (its results) and
// the arranged objects shown: the content whose name or path contains the
// filter text (ignoring case and diacritics), largest first, with a check
// column. Columns by identifier: "check", "name", "size", "path";
// headers are the identifiers through the string table. Checking a row sets
// the item's check state and sends checksChanged. Main thread.

#include "Classes/Plugins/FilesFinder/Presets/QVChildFilesFinderCategory.h"

#include <QAbstractTableModel>

class QVFilesFinderResultsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using Items = QVChildFilesFinderCategory::Items;
    enum Column { CheckColumn = 0, NameColumn, SizeColumn, PathColumn, ColumnCount };

    using QAbstractTableModel::QAbstractTableModel;

    static QString identifierForColumn(int column);

    // The content, shown largest first (ties keep their order).
    void setContent(const Items &items);
    Items content() const { return m_content; }
    void removeItems(const Items &items);
    // Appends to the content; shown in its place when it passes the filter.
    void addItem(const OPXFilesFinderItem::Ptr &item);
    void setFilterText(const QString &text);
    QString filterText() const { return m_filterText; }
    Items arrangedObjects() const { return m_items; }
    // A shown row's item.
    OPXFilesFinderItem::Ptr itemAt(int row) const;
    // Over the whole content.
    quint64 totalSize() const;
    // Over the shown rows.
    bool hasCheckedItems() const;
    Items arrangedObjectsWithCheckState(qint64 state) const;
    void setCheckStateOfArrangedObjects(qint64 state);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

signals:
    void checksChanged();

private:
    void rearrange();
    bool passesFilter(const OPXFilesFinderItem &item, const QString &needle) const;

    Items m_content;
    Items m_items; // arranged
    QString m_filterText;
};
