#pragma once
// What the PDF preview module offers the quick preview (QuickLookWindow). The
// module, the only code of ours that uses the PDF library, is loaded on the
// first PDF previewed, so that library is not loaded at every start. It only
// reads the file.

#include <QImage>
#include <QList>
#include <QString>
#include <QtPlugin>

namespace tw {

class PdfPageRenderer {
public:
    virtual ~PdfPageRenderer() = default;

    struct Pages {
        // The pages drawn, on white; a page that cannot be drawn is left out.
        QList<QImage> images;
        // Pages in the document; 0 when the file cannot be read as a PDF.
        int pageCount = 0;
    };
    // The first `maxPages` pages of the PDF at `path`, each `width` device
    // independent pixels wide, drawn at `ratio` device pixels to one. Any
    // thread; the module keeps no state between calls.
    virtual Pages render(const QString &path, int width, qreal ratio, int maxPages) const = 0;
};

} // namespace tw

#define TidewellPdfPageRenderer_iid "com.zavrin.Tidewell.PdfPageRenderer/1"
Q_DECLARE_INTERFACE(tw::PdfPageRenderer, TidewellPdfPageRenderer_iid)
