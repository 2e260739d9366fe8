#include "QuickLook.h"

namespace tw {

// Placeholder until the preview window lands: nothing is shown.
void showQuickLook(const QStringList &, QWidget *) {}
void toggleQuickLook(const QStringList &, QWidget *) {}
void quickLookSelectionChanged(const QStringList &) {}
bool isQuickLookVisible() { return false; }
void closeQuickLook() {}

} // namespace tw
