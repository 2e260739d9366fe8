#pragma once
// The row of a flat list of files and folders: a path, its kind, a check mark
// and its size in bytes (0 until measured). The row's icon is the desktop's
// icon for the path, which the list's view looks up from path(); the core
// holds no images. Main thread.

#include "core/Lists/OPXListItem.h"

#include <memory>

class OPXTableItem : public OPXListItem {
public:
    OPXTableItem(const QString &path, bool checked);
    static std::shared_ptr<OPXTableItem> itemWithPath(const QString &path, bool checked);

    QString path() const override { return m_path; }
    // Stores the path and derives the kind from it.
    void setPath(const QString &path);
    // The last path component ("/a/b/" gives "b").
    QString name() const;
    // The file's kind as the desktop describes it ("PNG image", "folder");
    // kept as it was when the path names nothing.
    QString kind() const { return m_kind; }
    void setKind(const QString &kind) { m_kind = kind; }

    bool isChecked() const override { return m_checked; }
    void setChecked(bool checked) override { m_checked = checked; }
    quint64 size() const override { return m_size; }
    void setSize(quint64 size) override { m_size = size; }

    // The kind of the file at `path`, or an empty string when nothing is there.
    static QString kindForPath(const QString &path);
    static QString lastPathComponent(const QString &path);

private:
    bool m_checked = false;
    QString m_path;
    QString m_kind;
    quint64 m_size = 0;
};
