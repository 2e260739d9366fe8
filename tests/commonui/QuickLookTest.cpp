/*
 * Exercises the quick look preview on files written to a temporary folder: which kind of view a
 * path gets, what that view holds, and how the preview opens, follows a list and closes. Some
 * tests build a window of their own and hand it paths with setPaths; others go through the free
 * functions, which act on a shared preview that has to be closed between tests.
 */
#include "Platform/Desktop/ui/QuickLook.h"
#include "Platform/Desktop/ui/QuickLookFollower.h"
#include "Platform/Desktop/ui/QuickLookWindow.h"

#include "tests/support/TempEnvironment.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QCoreApplication>
#include <QDialog>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

namespace {

using Kind = tw::QuickLookWindow::Kind;

// An ASSERT here leaves only this helper; the calling test is marked failed but runs on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// A one-page PDF with a correct cross-reference table.
QByteArray tinyPdf()
{
    // An object's number is its position plus one, so references such as 2 0 R hold only while
    // this order is kept.
    const QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R >>",
        "<< /Length 35 >>\nstream\n0 0 1 rg 20 20 160 60 re f\nendstream",
    };
    QByteArray pdf = "%PDF-1.4\n";
    QList<int> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        // Taken before the object is appended, so it is the byte position where the object starts:
        // the first is 9, the length of the header line.
        offsets << int(pdf.size());
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects.at(i) + "\nendobj\n";
    }
    const int xref = int(pdf.size());
    // Entry 0 is the free entry the table begins with, which makes the count 5 for four objects.
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    // Each entry has to be exactly 20 bytes, so offsets are padded to ten digits: 9 becomes
    // 0000000009.
    for (int offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

class QuickLookTest : public tw::test::TempEnvironmentTest {
protected:
    void TearDown() override
    {
        tw::closeQuickLook();
        // A deletion put off with deleteLater waits for an event loop, and none runs here, so such
        // deletions are carried out by hand before the base class cleans up.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        TempEnvironmentTest::TearDown();
    }
    QString path(const char *name) { return env().base() + QLatin1Char('/') + QString::fromUtf8(name); }
};

TEST_F(QuickLookTest, PicksTheViewFromWhatTheFileHolds)
{
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(path("picture.png")));
    // A picture under a misleading name is still a picture.
    ASSERT_TRUE(image.save(path("picture.dat"), "PNG"));
    writeFile(path("notes.txt"), "first line\nsecond line\n");
    writeFile(path("document.pdf"), tinyPdf());
    writeFile(path("broken.pdf"), "%PDF-1.4\nnot really a document");
    writeFile(path("launcher.desktop"), "[Desktop Entry]\nType=Application\nName=X\nExec=true\n");
    // The start of this test program: enough for its kind to be known.
    QFile self(QCoreApplication::applicationFilePath());
    ASSERT_TRUE(self.open(QIODevice::ReadOnly));
    writeFile(path("program"), self.read(4096));
    QFile::setPermissions(path("program"), QFile::permissions(path("program")) | QFile::ExeOwner);

    // The first kind is the answer for the path before loading, the second is what the window
    // settles on. They differ just for broken.pdf, which is recognised as a PDF and then cannot be
    // opened.
    const struct {
        const char *name;
        Kind kindForPath;
        Kind shown;
    } rows[] = {
        {"picture.png", Kind::Image, Kind::Image},
        {"picture.dat", Kind::Image, Kind::Image},
        {"notes.txt", Kind::Text, Kind::Text},
        {"document.pdf", Kind::Pdf, Kind::Pdf},
        {"broken.pdf", Kind::Pdf, Kind::Info}, // unreadable: its facts instead
        {"launcher.desktop", Kind::Text, Kind::Text},
        {"program", Kind::Info, Kind::Info},
        {"", Kind::Info, Kind::Info}, // the folder itself
        {"missing.txt", Kind::Missing, Kind::Missing},
    };
    tw::QuickLookWindow window;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // An empty name stands for the base folder itself, since path would add a slash to it.
        const QString file = *row.name ? path(row.name) : env().base();
        EXPECT_EQ(tw::QuickLookWindow::kindForPath(file), row.kindForPath);
        // One window serves every row, so each switch also has to drop the view of the row before.
        window.setPaths({file});
        EXPECT_EQ(window.shownKind(), row.shown);
    }
    window.setPaths({});
    EXPECT_EQ(window.shownKind(), Kind::None);
    EXPECT_EQ(tw::QuickLookWindow::kindForPath(QString()), Kind::None);
}

// PDF pages are drawn by the PDF preview module, loaded on the first PDF.
TEST_F(QuickLookTest, PdfPageIsDrawnByThePreviewModule)
{
    writeFile(path("document.pdf"), tinyPdf());
    tw::QuickLookWindow window;
    window.resize(400, 400);
    window.setPaths({path("document.pdf")});
    ASSERT_EQ(window.shownKind(), Kind::Pdf);
    auto *scroll = window.findChild<QScrollArea *>();
    ASSERT_NE(scroll, nullptr);
    QList<QLabel *> pages;
    for (QLabel *label : scroll->findChildren<QLabel *>()) {
        if (!label->pixmap().isNull())
            pages << label;
    }
    ASSERT_EQ(pages.size(), 1);
    // The page is 200 by 100 points with a blue box inset 20 points, on white.
    const QImage page = pages.first()->pixmap().toImage();
    // How large the page is drawn is left open; the checks below rest on its 2 to 1 shape, within
    // 2 pixels of rounding.
    ASSERT_GT(page.width(), 100);
    EXPECT_NEAR(page.height() * 2, page.width(), 2) << page.width() << "x" << page.height();
    // The centre falls in the box, which spans 20 to 180 by 20 to 80 points. Pixel 2, 2 falls in
    // the margin, which is over 10 pixels wide once the page is over 100.
    EXPECT_EQ(QColor(page.pixel(page.width() / 2, page.height() / 2)), QColor(Qt::blue));
    EXPECT_EQ(QColor(page.pixel(2, 2)), QColor(Qt::white));

    // The process's own memory map lists the libraries loaded into it, which shows that the module
    // was really brought in.
    QFile maps(QStringLiteral("/proc/self/maps"));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    EXPECT_TRUE(maps.readAll().contains("/PlugIns/libTidewellPdfPreview.so"));
}

TEST_F(QuickLookTest, FactsViewAndTextLimit)
{
    writeFile(path("data.bin"), QByteArray(1500, '\0'));
    tw::QuickLookWindow window;
    window.setPaths({path("data.bin"), path("other")});
    ASSERT_EQ(window.shownKind(), Kind::Info);
    EXPECT_EQ(window.shownPath(), path("data.bin")) << "the first of several is shown";
    const QString facts = window.infoText();
    EXPECT_TRUE(facts.contains(QLatin1String("data.bin"))) << facts.toStdString();
    EXPECT_TRUE(facts.contains(QLatin1String("1.5 kB")) || facts.contains(QLatin1String("1.5 KB")))
        << facts.toStdString();
    EXPECT_TRUE(facts.contains(QLatin1String("Modified"))) << facts.toStdString();

    // Only the start of a long text is read.
    writeFile(path("long.txt"), QByteArray(tw::QuickLookWindow::kTextPreviewBytes + 5000, 'a'));
    window.setPaths({path("long.txt")});
    ASSERT_EQ(window.shownKind(), Kind::Text);
    auto *text = window.findChild<QPlainTextEdit *>();
    ASSERT_NE(text, nullptr);
    // The text is one byte per letter, so the number of characters equals the number of bytes
    // read.
    EXPECT_EQ(text->toPlainText().size(), tw::QuickLookWindow::kTextPreviewBytes);
}

TEST_F(QuickLookTest, ADesktopEntryOrProgramIsNeverStarted)
{
    // Both files would create this marker if they were run, so its absence after the wait is the
    // proof.
    const QString marker = path("started");
    writeFile(path("run.desktop"),
              "[Desktop Entry]\nType=Application\nName=Run\nExec=touch " + marker.toUtf8() + "\n");
    writeFile(path("run.sh"), "#!/bin/sh\ntouch " + marker.toUtf8() + "\n");
    QFile::setPermissions(path("run.sh"), QFile::permissions(path("run.sh")) | QFile::ExeOwner);
    tw::showQuickLook({path("run.desktop")});
    tw::quickLookSelectionChanged({path("run.sh")});
    QTest::qWait(200); // long enough for a started program to have left its mark
    EXPECT_FALSE(QFile::exists(marker));
}

TEST_F(QuickLookTest, ToggleFollowAndClose)
{
    writeFile(path("a.txt"), "a");
    writeFile(path("b.txt"), "b");
    QDialog dialog;
    auto *list = new QListWidget(&dialog);
    (new QVBoxLayout(&dialog))->addWidget(list);
    list->addItems({path("a.txt"), path("b.txt")});
    // The paths are collected anew on each call, from the selection at that moment.
    new tw::QuickLookFollower(list, [list] {
        QStringList paths;
        for (QListWidgetItem *item : list->selectedItems())
            paths << item->text();
        return paths;
    });
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    list->setCurrentRow(0);
    list->setFocus();

    // A closed preview stays closed when the selection changes.
    list->setCurrentRow(1);
    EXPECT_FALSE(tw::isQuickLookVisible());

    QTest::keyClick(list, Qt::Key_Space);
    ASSERT_TRUE(tw::isQuickLookVisible());
    auto *window = dialog.findChild<tw::QuickLookWindow *>();
    ASSERT_NE(window, nullptr) << "the preview belongs to the caller's window";
    EXPECT_EQ(window->shownPath(), path("b.txt"));

    list->setCurrentRow(0);
    EXPECT_EQ(window->shownPath(), path("a.txt")) << "an open preview follows the selection";

    // Escape closes the preview, not the dialog under it.
    QTest::keyClick(list, Qt::Key_Escape);
    EXPECT_FALSE(tw::isQuickLookVisible());
    EXPECT_TRUE(dialog.isVisible());

    QTest::keyClick(list, Qt::Key_Space);
    EXPECT_TRUE(tw::isQuickLookVisible());
    QTest::keyClick(list, Qt::Key_Space);
    EXPECT_FALSE(tw::isQuickLookVisible());

    // Space and Escape typed in the preview itself close it too.
    tw::showQuickLook({path("a.txt")}, list);
    // The window found earlier is used again, so closing has to keep it alive rather than delete
    // it.
    QTest::keyClick(window, Qt::Key_Space);
    EXPECT_FALSE(tw::isQuickLookVisible());
}

} // namespace
