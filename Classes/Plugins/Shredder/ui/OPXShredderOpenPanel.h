#pragma once
// The shredder's open panel: several files and folders together, as a
// window-modal sheet. `chosen` gets the paths in the panel's order; a
// cancelled panel calls nothing. Tests replace the panel. Main thread.

#include <QStringList>
#include <QWidget>
#include <functional>

namespace ShredderPlugin {

using PathsChosen = std::function<void(const QStringList &paths)>;
using ItemsChooser = std::function<void(QWidget *parent, PathsChosen chosen)>;

void presentOpenPanel(QWidget *parent, PathsChosen chosen);
// An empty chooser restores the real panel.
void setItemsChooser(ItemsChooser chooser);

} // namespace ShredderPlugin
