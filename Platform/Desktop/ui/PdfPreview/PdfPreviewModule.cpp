// The PDF preview module: draws a document's pages with Qt's PDF library for
// the quick preview, which loads this module on its first PDF.

#include "Platform/Desktop/ui/PdfPageRenderer.h"

#include <QObject>
#include <QPainter>
#include <QPdfDocument>

namespace tw {

class PdfPreviewModule : public QObject, public PdfPageRenderer {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID TidewellPdfPageRenderer_iid)
    Q_INTERFACES(tw::PdfPageRenderer)

public:
    Pages render(const QString &path, int width, qreal ratio, int maxPages) const override
    {
        Pages pages;
        QPdfDocument document;
        if (document.load(path) != QPdfDocument::Error::None || document.pageCount() <= 0)
            return pages;
        pages.pageCount = document.pageCount();
        const int shown = qMin(document.pageCount(), maxPages);
        for (int page = 0; page < shown; ++page) {
            const QSizeF points = document.pagePointSize(page);
            if (points.isEmpty())
                continue;
            const QSize size(width, qRound(width * points.height() / points.width()));
            const QImage image = document.render(page, size * ratio);
            if (image.isNull())
                continue;
            // Pages with no background of their own show on white.
            QImage onWhite(image.size(), QImage::Format_RGB32);
            onWhite.fill(Qt::white);
            QPainter(&onWhite).drawImage(0, 0, image);
            pages.images.append(onWhite);
        }
        return pages;
    }
};

} // namespace tw

#include "PdfPreviewModule.moc"
