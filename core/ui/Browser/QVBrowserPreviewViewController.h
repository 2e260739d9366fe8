#pragma once
// The preview column of a column browser's leaf: the item's icon, its name,
// its size as byte-count text, its path, and a Reveal in Finder button that
// shows the item selected in the file manager. 200 points wide.
//
// The item is read through QVBrowserPreviewItem (its path and size), so any
// shared item type offering those can be previewed. With counting on, the size is
// counted on the shared queue (the whole folder for a bundle), stored in the
// item and shown when ready; an answer for an item no longer shown is
// dropped. Main thread.

#include "core/ui/Browser/QVBrowserPreviewItem.h"

#include <QIcon>
#include <QWidget>

class QLabel;
class QPushButton;

class QVBrowserPreviewViewController : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 200;

    explicit QVBrowserPreviewViewController(QWidget *parent = nullptr);

    // The item shown, as it was given; null for none.
    std::shared_ptr<void> representedObject() const { return m_item.object(); }
    // Shows the item; `countSize` counts its size first (the label waits).
    // `name` is the name shown; its file name when empty.
    void setRepresentedObject(const QVBrowserPreviewItem &item, const QIcon &icon, bool countSize,
                              const QString &name = {});
    // Shows nothing.
    void clear() { setRepresentedObject(nullptr, {}, false); }

    void updateInterface();
    void revealInFinder();

    QString nameText() const;
    QString sizeText() const;
    QString pathText() const;
    bool isCounting() const { return m_counting; }
    bool canReveal() const;

signals:
    void sizeCounted();

private:
    QVBrowserPreviewItem m_item;
    QIcon m_icon;
    QString m_name;
    quint64 m_generation = 0;
    bool m_counting = false;
    QLabel *m_iconView;
    QLabel *m_nameLabel;
    QLabel *m_sizeLabel;
    QLabel *m_pathLabel;
    QPushButton *m_revealButton;
};
