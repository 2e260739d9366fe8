#pragma once
// The preview column of a column browser's leaf: the item's icon, its name,
// its size as byte-count text, its path, and a Reveal in Finder button that
// shows the item selected in the file manager. 200 points wide.
//
// The item is read through OPXQuickCleanupItem (URL, path, size), so any
// item type derived from it can be previewed. With counting on, the size is
// counted on the shared queue (the whole folder for a bundle), stored in the
// item and shown when ready; an answer for an item no longer shown is
// dropped. Main thread.

#include "Classes/Plugins/QuickCleanup/OPXQuickCleanupItem.h"

#include <QIcon>
#include <QWidget>

class QLabel;
class QPushButton;

class QVBrowserPreviewViewController : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 200;

    explicit QVBrowserPreviewViewController(QWidget *parent = nullptr);

    OPXQuickCleanupItem::Ptr representedObject() const { return m_item; }
    // Shows the item; `countSize` counts its size first (the label waits).
    void setRepresentedObject(const OPXQuickCleanupItem::Ptr &item, const QIcon &icon, bool countSize);

    void updateInterface();
    void revealInFinder();

    QString nameText() const;
    QString sizeText() const;
    QString pathText() const;
    bool isCounting() const { return m_counting; }

signals:
    void sizeCounted();

private:
    OPXQuickCleanupItem::Ptr m_item;
    QIcon m_icon;
    quint64 m_generation = 0;
    bool m_counting = false;
    QLabel *m_iconView;
    QLabel *m_nameLabel;
    QLabel *m_sizeLabel;
    QLabel *m_pathLabel;
    QPushButton *m_revealButton;
};
