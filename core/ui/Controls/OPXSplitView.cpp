/*
 * Replaces the splitter's standard handles with ones filled in a single colour.
 */
#include "core/ui/Controls/OPXSplitView.h"

#include "core/ui/Controls/OPXQtDesign.h"

#include <QPainter>

namespace {
class Handle : public QSplitterHandle {
public:
    using QSplitterHandle::QSplitterHandle;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter(this).fillRect(rect(), OPXSplitView::dividerColor());
    }
};
} // namespace

QColor OPXSplitView::dividerColor()
{
    return OPXToQColor(OPXDesignDefines::lightDividerColor());
}

QSplitterHandle *OPXSplitView::createHandle()
{
    // QSplitter calls this whenever it needs a handle; the splitter, as parent, owns the result.
    return new Handle(orientation(), this);
}
