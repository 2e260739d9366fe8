#pragma once
// A change of the user's own files that a link may stand in the way of
// (tw::UserFileChange): a link in the user's configuration that leads into a
// system folder or to another user's file is never written through. The
// change is tried; when it answers that such a link is in its way, the user
// is asked whether their own copy, with the change, may take the link's place
// (what the link leads to staying as it is), and only on OK is it tried
// again with that allowed. `done` then gets whether it was made, and why not
// (empty when the user said no). Without a question everything happens
// before run() returns. Main thread.

#include "Platform/LaunchServices/UserFiles.h"

#include <QString>
#include <functional>

namespace OPXOwnCopyQuestion {

using Apply = std::function<bool(tw::UserFileChange &change)>;
using Done = std::function<void(bool made, const QString &reason)>;

void run(const Apply &apply, const Done &done);

// The question's texts, for a link in the way described by `reason`.
QString title();
QString informativeText(const QString &reason);

} // namespace OPXOwnCopyQuestion
