#pragma once
// The main application's command line is the product's own: "-plugin <tool>"
// (and any other "-key value" pair) is a launch default, never an option of
// the widget toolkit. The toolkit reads "-plugin" as a request to load one of
// its own input plug-ins and removes the pair from the argument list, so the
// pair is kept away from it and the whole list is handed to the defaults and
// the tools instead.

#include <QStringList>

#include <vector>

// The positions of `arguments` (program path first) that the toolkit may
// see: everything except each "-plugin"/"--plugin" option and its value.
std::vector<int> OPXToolkitArgumentPositions(const QStringList &arguments);
