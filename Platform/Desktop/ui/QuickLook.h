#pragma once
// The quick preview of files: one window, shared by every list that offers
// "Quick Look". It shows the first of the given files (an image, the start of
// a text, a PDF, else the file's icon and facts), follows the caller's
// selection while open, and never starts a program. Main thread.

#include <QStringList>

class QWidget;

namespace tw {

// Opens the preview on `paths` (or brings it forward with them).
void showQuickLook(const QStringList &paths, QWidget *parent = nullptr);
// Opens the preview on `paths` when closed, closes it when open (Space).
void toggleQuickLook(const QStringList &paths, QWidget *parent = nullptr);
// The caller's selection changed: an open preview follows it; a closed one
// stays closed.
void quickLookSelectionChanged(const QStringList &paths);
bool isQuickLookVisible();
void closeQuickLook();

} // namespace tw
