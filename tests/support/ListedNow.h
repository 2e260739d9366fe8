#pragma once
// What a scan would list of items right now (a folder with what it holds), for
// tests that set items aside or remove them through the helper the way the
// tools do: the helper takes nothing that comes without it. Header-only.

#include "Platform/Foundation/ListedEntry.h"

#include <QList>
#include <QUrl>

namespace tw::test {

inline QList<tw::ListedEntry> listedNow(const QList<QUrl> &urls)
{
    QList<tw::ListedEntry> listed;
    const qint64 started = tw::scanStartNow();
    for (const QUrl &url : urls) {
        if (const auto entry = tw::ListedEntry::observe(url.toLocalFile(), started))
            listed.append(*entry);
    }
    return listed;
}

} // namespace tw::test
