#pragma once
// The window behind the quick preview (QuickLook.h): it shows one file as an
// image, the start of a text, the pages of a PDF or, for anything else, the
// file's icon, name, kind, size and dates. It only reads the file: nothing is
// opened with another program and no program is ever started. Escape and
// Space close it, also while the list that opened it has the keyboard.
// PDF pages come from the PDF preview module (PdfPageRenderer.h), loaded on
// the first PDF; without it a PDF shows its facts. Main thread.

#include <QImage>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace tw {

class QuickLookWindow : public QWidget {
    Q_OBJECT
public:
    enum class Kind { None, Missing, Image, Text, Pdf, Info };

    // Text files show at most this many bytes from their start.
    static constexpr qint64 kTextPreviewBytes = 256 * 1024;
    // PDFs show at most this many pages.
    static constexpr int kPdfPreviewPages = 20;

    explicit QuickLookWindow(QWidget *parent = nullptr);
    ~QuickLookWindow() override;

    // How a file is previewed, judged from what the file holds (not only its
    // name); a folder, a program or an unknown kind gets the facts view.
    static Kind kindForPath(const QString &path);

    // Shows the first of `paths`; an empty list shows "No selection".
    void setPaths(const QStringList &paths);
    QStringList paths() const { return m_paths; }
    QString shownPath() const { return m_paths.value(0); }
    // What is shown now: a file whose PDF or image cannot be read falls back
    // to the facts view, so this may differ from kindForPath().
    Kind shownKind() const { return m_shownKind; }

    // The text of the facts view (name, kind, size, dates), for tests.
    QString infoText() const;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void showNothing(const QString &message);
    void showInfo(const QString &path, bool missing);
    bool showImage(const QString &path);
    void showText(const QString &path);
    bool showPdf(const QString &path);
    void updateImage();

    QStringList m_paths;
    Kind m_shownKind = Kind::None;
    QImage m_image;

    QStackedWidget *m_stack;
    QLabel *m_message;
    QLabel *m_imageLabel;
    QPlainTextEdit *m_text;
    QLabel *m_textNote;
    QWidget *m_textPage;
    QScrollArea *m_pdfScroll;
    QWidget *m_pdfPages;
    QVBoxLayout *m_pdfLayout;
    QWidget *m_infoPage;
    QLabel *m_infoIcon;
    QLabel *m_infoName;
    QLabel *m_infoFacts;
};

} // namespace tw
