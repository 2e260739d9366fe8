#pragma once
// A splitter whose divider is drawn in the design's light divider colour.

#include <QSplitter>

class OPXSplitView : public QSplitter {
    Q_OBJECT
public:
    using QSplitter::QSplitter;
    static QColor dividerColor();

protected:
    QSplitterHandle *createHandle() override;
};
