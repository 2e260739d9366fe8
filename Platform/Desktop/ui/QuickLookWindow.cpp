/*
 * Previews one file in a tool window whose stacked pages hold a message, a picture, text, PDF
 * pages or plain facts. setPaths() drives it all: it takes the first path, lets kindForPath() sort
 * it by file type and content, and calls the matching show method, which fills its page and brings
 * it to the front. When a picture or PDF cannot be drawn, its method returns false and the facts
 * page is used. m_shownKind records the page really shown. While the window is visible it also
 * filters the application's events, to catch Escape in its parent's window.
 */
#include "Platform/Desktop/ui/QuickLookWindow.h"

#include "Platform/Desktop/ui/PdfPageRenderer.h"
#include "Platform/Foundation/StringTable.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFontDatabase>
#include <QIcon>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMimeDatabase>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPluginLoader>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStringDecoder>
#include <QVBoxLayout>

#include <dlfcn.h>
#include <sys/stat.h>

namespace tw {

namespace {

enum class FileType { Missing, Regular, Directory, Other };

// A link previews its target, which is only read; a dangling link is missing.
FileType fileTypeOf(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::stat(native.constData(), &st) != 0)
        return FileType::Missing;
    if (S_ISREG(st.st_mode))
        return FileType::Regular;
    if (S_ISDIR(st.st_mode))
        return FileType::Directory;
    return FileType::Other;
}

// Programs are shown by their facts, never as text or run.
bool isProgramType(const QMimeType &mime)
{
    // inherits() is true for the named type itself and for types derived from it, so the list
    // needs just the base types.
    static const char *const programs[] = {
        "application/x-executable",  "application/x-pie-executable", "application/x-sharedlib",
        "application/x-elf",         "application/x-object",         "application/x-ms-dos-executable",
        "application/x-msdownload", "application/vnd.microsoft.portable-executable",
    };
    for (const char *name : programs) {
        if (mime.inherits(QString::fromLatin1(name)))
            return true;
    }
    return false;
}

QString loc(const char *key)
{
    return localizedString(QString::fromUtf8(key));
}

QString dateText(const QDateTime &date)
{
    // A date is invalid where the file system does not record it, as can happen with the birth
    // time.
    return date.isValid() ? QLocale().toString(date.toLocalTime(), QLocale::LongFormat) : loc("Unknown");
}

// The PDF preview module sits in the bundle's PlugIns folder, beside the
// Frameworks folder that holds the library this code is part of.
QString pdfModulePath()
{
    // dladdr() on a function of this library yields the path of the library file itself, so the
    // module is found wherever the bundle has been put. cleanPath() then folds any ".." in the
    // joined path.
    Dl_info info{};
    if (!::dladdr(reinterpret_cast<void *>(&pdfModulePath), &info) || !info.dli_fname)
        return QString();
    return QDir::cleanPath(QFileInfo(QFile::decodeName(info.dli_fname)).absolutePath() +
                           QStringLiteral("/" TIDEWELL_PDF_MODULE));
}

// Loaded on the first PDF shown and kept for the life of the process; null
// (after one warning) when the module cannot be loaded, and PDFs then show
// their facts.
const PdfPageRenderer *pdfRenderer()
{
    // The static remembers a failure as well: after one null result there is no second attempt
    // until the program restarts. The loader may go out of scope here, because destroying a
    // QPluginLoader does not unload the plugin, and the returned pointer stays valid.
    static const PdfPageRenderer *const renderer = []() -> const PdfPageRenderer * {
        const QString path = pdfModulePath();
        QPluginLoader loader(path);
        auto *loaded = qobject_cast<PdfPageRenderer *>(loader.instance());
        if (!loaded)
            qWarning("Quick Look: PDF pages cannot be shown, the PDF preview module %s did not load: %s",
                     qPrintable(path), qPrintable(loader.errorString()));
        return loaded;
    }();
    return renderer;
}

} // namespace

// Members are initialised in the order the class declares them, and m_pdfLayout needs m_pdfPages
// to exist already, so keep those two in that order. Widgets created without a parent get one
// below, when a layout, the scroll area or the stack takes them in.
QuickLookWindow::QuickLookWindow(QWidget *parent)
    : QWidget(parent, Qt::Tool)
    , m_stack(new QStackedWidget(this))
    , m_message(new QLabel)
    , m_imageLabel(new QLabel)
    , m_text(new QPlainTextEdit)
    , m_textNote(new QLabel)
    , m_textPage(new QWidget)
    , m_pdfScroll(new QScrollArea)
    , m_pdfPages(new QWidget)
    , m_pdfLayout(new QVBoxLayout(m_pdfPages))
    , m_infoPage(new QWidget)
    , m_infoIcon(new QLabel)
    , m_infoName(new QLabel)
    , m_infoFacts(new QLabel)
{
    setObjectName(QStringLiteral("QuickLookWindow"));
    // The list that opened the preview keeps the keyboard, so the arrow keys
    // move its selection and the preview follows.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowTitle(loc("Quick Look"));

    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    m_imageLabel->setAlignment(Qt::AlignCenter);
    // With its usual size policy the label would ask for the size of its pixmap and keep the
    // window from shrinking. Ignoring the size hint lets the window set the label's size, to which
    // updateImage() then fits the picture.
    m_imageLabel->setMinimumSize(1, 1);
    m_imageLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);

    m_text->setReadOnly(true);
    m_text->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_textNote->setVisible(false);
    auto *textLayout = new QVBoxLayout(m_textPage);
    textLayout->setContentsMargins(0, 0, 0, 0);
    textLayout->addWidget(m_text, 1);
    textLayout->addWidget(m_textNote);

    m_pdfLayout->setSpacing(12);
    m_pdfLayout->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_pdfScroll->setWidget(m_pdfPages);
    // The page column follows the width of the viewport, so the pages stay centred when the window
    // is wider than they are.
    m_pdfScroll->setWidgetResizable(true);
    m_pdfScroll->setAlignment(Qt::AlignHCenter);
    m_pdfScroll->setBackgroundRole(QPalette::Dark);

    QFont nameFont = m_infoName->font();
    nameFont.setBold(true);
    nameFont.setPointSizeF(nameFont.pointSizeF() * 1.3);
    m_infoName->setFont(nameFont);
    m_infoName->setWordWrap(true);
    m_infoName->setAlignment(Qt::AlignCenter);
    m_infoName->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_infoIcon->setAlignment(Qt::AlignCenter);
    m_infoFacts->setAlignment(Qt::AlignCenter);
    // The facts contain file paths, which the label's automatic format could take for rich text.
    m_infoFacts->setTextFormat(Qt::PlainText);
    m_infoFacts->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *infoLayout = new QVBoxLayout(m_infoPage);
    infoLayout->addStretch();
    infoLayout->addWidget(m_infoIcon);
    infoLayout->addWidget(m_infoName);
    infoLayout->addWidget(m_infoFacts);
    infoLayout->addStretch();

    m_stack->addWidget(m_message);
    m_stack->addWidget(m_imageLabel);
    m_stack->addWidget(m_textPage);
    m_stack->addWidget(m_pdfScroll);
    m_stack->addWidget(m_infoPage);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_stack);
    resize(720, 560);
    // Has to come after the pages are added, since the stack can only switch to a widget it holds.
    showNothing(loc("No selection"));
}

QuickLookWindow::~QuickLookWindow()
{
    // hideEvent() cannot be relied on here: once this destructor has finished, a hide from the
    // base class no longer reaches the override. Removing a filter that is already gone does
    // nothing.
    qApp->removeEventFilter(this);
}

// The order of the checks matters. The file type comes first, so that just regular files are
// opened to look at their content; after that the narrower kinds are tried before plain text,
// which many types inherit.
QuickLookWindow::Kind QuickLookWindow::kindForPath(const QString &path)
{
    if (path.isEmpty())
        return Kind::None;
    switch (fileTypeOf(path)) {
    case FileType::Missing:
        return Kind::Missing;
    case FileType::Directory:
    case FileType::Other: // devices, pipes and sockets are never read
        return Kind::Info;
    case FileType::Regular:
        break;
    }
    const QMimeType mime = QMimeDatabase().mimeTypeForFile(path);
    if (mime.inherits(QStringLiteral("application/pdf")))
        return Kind::Pdf;
    // Must stay ahead of the text check: a shell script inherits both application/x-executable and
    // text/plain, and is shown by its facts because this test comes first.
    if (isProgramType(mime))
        return Kind::Info;
    // An image type that no installed Qt plugin can read goes on to the checks below. An SVG
    // without its plugin, for instance, is XML and so ends up as text.
    if (mime.name().startsWith(QLatin1String("image/"))) {
        QImageReader reader(path);
        if (reader.canRead())
            return Kind::Image;
    }
    if (mime.inherits(QStringLiteral("text/plain")))
        return Kind::Text;
    return Kind::Info;
}

void QuickLookWindow::setPaths(const QStringList &paths)
{
    m_paths = paths;
    // Dropped before anything new is shown, so that a later resize does not scale a picture that
    // is no longer on display.
    m_image = QImage();
    const QString path = shownPath();
    const Kind kind = kindForPath(path);
    setWindowTitle(path.isEmpty() ? loc("Quick Look") : QFileInfo(path).fileName());
    switch (kind) {
    case Kind::None:
        showNothing(loc("No selection"));
        return;
    case Kind::Missing:
        showInfo(path, true);
        return;
    case Kind::Image:
        if (showImage(path))
            return;
        break;
    case Kind::Text:
        showText(path);
        return;
    case Kind::Pdf:
        if (showPdf(path))
            return;
        break;
    case Kind::Info:
        break;
    }
    // Reached for the Info kind and also after a failed picture or PDF; shownKind() then answers
    // Info although kindForPath() said otherwise.
    showInfo(path, false);
}

void QuickLookWindow::showNothing(const QString &message)
{
    m_shownKind = Kind::None;
    m_message->setText(message);
    m_stack->setCurrentWidget(m_message);
}

void QuickLookWindow::showInfo(const QString &path, bool missing)
{
    const QFileInfo info(path);
    // fileName() is empty for a path that ends in a slash, such as "/", so the whole path stands
    // in for it.
    m_infoName->setText(info.fileName().isEmpty() ? path : info.fileName());
    QStringList facts;
    QIcon icon;
    if (missing) {
        m_shownKind = Kind::Missing;
        icon = QIcon::fromTheme(QStringLiteral("dialog-question"));
        facts << loc("This item no longer exists.") << path;
    } else {
        m_shownKind = Kind::Info;
        const FileType type = fileTypeOf(path);
        QMimeDatabase mimes;
        // A pipe or a device is named by its extension only, never read.
        const QMimeType mime = type == FileType::Directory ? mimes.mimeTypeForName(QStringLiteral("inode/directory"))
                               : type == FileType::Regular ? mimes.mimeTypeForFile(path)
                                                           : mimes.mimeTypeForFile(path, QMimeDatabase::MatchExtension);
        // Three steps down: the icon of the exact type, the theme's generic icon for its family,
        // and last the icon Qt's own provider picks for the file.
        icon = QIcon::fromTheme(mime.iconName(), QIcon::fromTheme(mime.genericIconName()));
        if (icon.isNull())
            icon = QFileIconProvider().icon(info);
        const QString kind = mime.comment().isEmpty() ? mime.name() : mime.comment();
        facts << loc("Kind") + QStringLiteral(": ") + kind;
        if (type == FileType::Regular) {
            const QLocale locale;
            // The rounded size uses powers of 1000 and one decimal, followed by the exact count:
            // 1234567 bytes reads "1.2 MB (1,234,567 bytes)" in an English locale.
            facts << loc("Size") + QStringLiteral(": ") +
                         locale.formattedDataSize(info.size(), 1, QLocale::DataSizeSIFormat) + QStringLiteral(" (") +
                         locale.toString(info.size()) + QLatin1Char(' ') + loc("bytes") + QLatin1Char(')');
        }
        facts << loc("Created") + QStringLiteral(": ") + dateText(info.birthTime());
        facts << loc("Modified") + QStringLiteral(": ") + dateText(info.lastModified());
        facts << loc("Last opened") + QStringLiteral(": ") + dateText(info.lastRead());
        facts << info.absolutePath();
    }
    m_infoIcon->setPixmap(icon.pixmap(128, 128));
    m_infoFacts->setText(facts.join(QLatin1Char('\n')));
    m_stack->setCurrentWidget(m_infoPage);
}

// Members change only after the read has succeeded, so on false the caller can go straight to the
// facts page.
bool QuickLookWindow::showImage(const QString &path)
{
    QImageReader reader(path);
    // Applies the orientation stored in the file, so that photos taken with a turned camera stand
    // upright.
    reader.setAutoTransform(true);
    // Very large pictures are read at a size a screen can show.
    const QSize full = reader.size();
    constexpr int kLargest = 4096;
    // An 8000 by 6000 picture is read as 4096 by 3072. If the format cannot tell its size
    // beforehand, the size is invalid and the picture is read in full. The bound is square, so it
    // also holds when the picture is turned by 90 degrees.
    if (full.isValid() && (full.width() > kLargest || full.height() > kLargest))
        reader.setScaledSize(full.scaled(kLargest, kLargest, Qt::KeepAspectRatio));
    const QImage image = reader.read();
    if (image.isNull())
        return false;
    m_image = image;
    m_shownKind = Kind::Image;
    m_stack->setCurrentWidget(m_imageLabel);
    updateImage();
    return true;
}

// Called when a picture is loaded and again on each resize. It scales from the stored m_image, not
// from the pixmap on display, so repeated resizing does not add up losses.
void QuickLookWindow::updateImage()
{
    if (m_image.isNull())
        return;
    const qreal ratio = devicePixelRatioF();
    // The label's size is in device independent units and the picture's in pixels, hence the
    // factor. A 720 by 560 label at ratio 2 leaves 1408 by 1088 pixels, into which a 3000 by 2000
    // picture fits as 1408 by 938. A label smaller than the margin gives an invalid size, and the
    // picture is then not scaled.
    const QSize room = (m_imageLabel->size() - QSize(16, 16)) * ratio;
    QImage shown = m_image;
    // Shrunk to fit; never enlarged, which would only blur it.
    if (room.isValid() && (m_image.width() > room.width() || m_image.height() > room.height()))
        shown = m_image.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPixmap pixmap = QPixmap::fromImage(shown);
    // Tells Qt that these are device pixels: at ratio 2 a pixmap 1408 pixels wide takes up 704
    // units of the label.
    pixmap.setDevicePixelRatio(ratio);
    m_imageLabel->setPixmap(pixmap);
}

void QuickLookWindow::showText(const QString &path)
{
    QFile file(path);
    QByteArray bytes;
    bool truncated = false;
    if (file.open(QIODevice::ReadOnly)) {
        // The limit is 262144 bytes. A file of exactly that size is shown whole and without the
        // note; one more byte brings the note up.
        bytes = file.read(kTextPreviewBytes);
        truncated = file.size() > kTextPreviewBytes;
    }
    // The decoder keeps state, so a character cut in two by the byte limit is held back;
    // QString::fromUtf8() would end the text with a replacement character instead.
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(bytes);
    m_text->setPlainText(text);
    m_textNote->setText(loc("Only the beginning of this file is shown."));
    m_textNote->setVisible(truncated);
    m_shownKind = Kind::Text;
    m_stack->setCurrentWidget(m_textPage);
}

// Runs on the calling thread and returns once the pages are drawn, which is why their number is
// capped. The old pages are removed only after the new ones exist.
bool QuickLookWindow::showPdf(const QString &path)
{
    const PdfPageRenderer *renderer = pdfRenderer();
    if (!renderer)
        return false;
    const qreal ratio = devicePixelRatioF();
    // A stack 720 units wide gives pages of 672, and one of 230 gives the minimum of 200. The
    // width is taken once per document: resizeEvent() refits pictures but does not draw PDF pages
    // again.
    const int width = qMax(200, m_stack->width() - 48);
    const PdfPageRenderer::Pages document = renderer->render(path, width, ratio, kPdfPreviewPages);
    // Covers a file that is no readable PDF as well as a document of which no page could be drawn.
    if (document.images.isEmpty())
        return false;
    // A layout item does not own its widget, so both are deleted, the widget first because it is
    // reached through the item.
    while (QLayoutItem *item = m_pdfLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const QImage &page : document.images) {
        QPixmap pixmap = QPixmap::fromImage(page);
        pixmap.setDevicePixelRatio(ratio);
        auto *label = new QLabel;
        label->setPixmap(pixmap);
        m_pdfLayout->addWidget(label);
    }
    // Compares the document's own page count, not the number of images, since pages that could not
    // be drawn are missing from the images. With 20 pages there is no note, with 21 there is.
    if (document.pageCount > kPdfPreviewPages) {
        auto *more = new QLabel(loc("Only the first pages of this document are shown."));
        m_pdfLayout->addWidget(more);
    }
    m_shownKind = Kind::Pdf;
    m_stack->setCurrentWidget(m_pdfScroll);
    return true;
}

QString QuickLookWindow::infoText() const
{
    return m_infoName->text() + QLatin1Char('\n') + m_infoFacts->text();
}

// Handles the keys when the preview itself has the keyboard. While the list has it, Escape arrives
// through eventFilter().
void QuickLookWindow::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Space) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool QuickLookWindow::eventFilter(QObject *watched, QEvent *event)
{
    // Escape closes the preview before the window under it sees the key (a
    // dialog would otherwise close itself).
    if (event->type() == QEvent::KeyPress && isVisible()) {
        auto *key = static_cast<QKeyEvent *>(event);
        auto *widget = qobject_cast<QWidget *>(watched);
        // The filter sits on the application and sees key presses for other windows too, so it
        // acts only on this window and the one that owns it. Key events also pass through QWindow
        // objects, for which the cast gives null.
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier && widget &&
            (widget->window() == window() || (parentWidget() && widget->window() == parentWidget()->window()))) {
            close();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void QuickLookWindow::showEvent(QShowEvent *event)
{
    // Installed only while the window is shown, so a hidden preview costs nothing and leaves
    // Escape alone. Installing the same filter again does not make it run twice.
    qApp->installEventFilter(this);
    QWidget::showEvent(event);
}

void QuickLookWindow::hideEvent(QHideEvent *event)
{
    qApp->removeEventFilter(this);
    QWidget::hideEvent(event);
}

void QuickLookWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateImage();
}

} // namespace tw
