#pragma once
// The sidebar's view. Groups stay expanded: left and right arrows and the
// space bar are swallowed, double-clicks do not collapse, and no disclosure
// triangles are drawn. Up and down still move the selection.

#include <QTreeView>

class QVPellamyOutlineView : public QTreeView {
    Q_OBJECT
public:
    explicit QVPellamyOutlineView(QWidget *parent = nullptr);
    ~QVPellamyOutlineView() override;

protected:
    void keyPressEvent(QKeyEvent *event) override;
};
