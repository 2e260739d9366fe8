// Feeds arbitrary text to the desktop-entry reader, as a file in an
// applications or autostart folder could hold it. What reads back must
// write and read again to the same groups and values, and every Exec value
// must split (or be refused) without trouble.
#include "Platform/LaunchServices/DesktopEntry.h"

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const tw::DesktopEntry entry = tw::DesktopEntry::fromText(text);
    const tw::DesktopEntry again = tw::DesktopEntry::fromText(entry.toText());
    if (again.toText() != entry.toText())
        std::abort(); // a round trip changed the entry
    for (const QString &exec : {entry.value(QStringLiteral("Exec")), text})
        (void)tw::DesktopEntry::splitExec(exec);
    return 0;
}
