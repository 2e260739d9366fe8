#pragma once
// Ties a list to the quick preview: Space toggles the preview on the list's
// selected files and an open preview follows the list's selection. Create it
// after the view has its model (a new model brings a new selection model).
// Owned by the view. Main thread.

#include <QObject>
#include <QStringList>

#include <functional>

class QAbstractItemView;

namespace tw {

class QuickLookFollower : public QObject {
    Q_OBJECT
public:
    QuickLookFollower(QAbstractItemView *view, std::function<QStringList()> selectedPaths);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QAbstractItemView *m_view;
    std::function<QStringList()> m_selectedPaths;
};

} // namespace tw
