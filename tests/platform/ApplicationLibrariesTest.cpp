// Libraries that one feature alone uses are loaded when that feature first
// runs, not at every start: the built application and our libraries in its
// bundle name none of them among the libraries they need (the ELF dynamic
// section's DT_NEEDED entries).
#include "TestPaths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <elf.h>

#include <cstring>

namespace {

// The DT_NEEDED names of a 64-bit ELF file; empty when it is not one.
QStringList neededLibraries(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    const auto fits = [&](quint64 offset, quint64 size) {
        return offset <= quint64(bytes.size()) && size <= quint64(bytes.size()) - offset;
    };
    Elf64_Ehdr header;
    if (!fits(0, sizeof header))
        return {};
    std::memcpy(&header, bytes.constData(), sizeof header);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64)
        return {};
    const auto section = [&](quint64 index) {
        Elf64_Shdr found{};
        const quint64 offset = header.e_shoff + index * sizeof(Elf64_Shdr);
        if (index < header.e_shnum && fits(offset, sizeof found))
            std::memcpy(&found, bytes.constData() + offset, sizeof found);
        return found;
    };
    QStringList needed;
    for (quint64 index = 0; index < header.e_shnum; ++index) {
        const Elf64_Shdr dynamic = section(index);
        if (dynamic.sh_type != SHT_DYNAMIC || !fits(dynamic.sh_offset, dynamic.sh_size))
            continue;
        const Elf64_Shdr strings = section(dynamic.sh_link);
        if (!fits(strings.sh_offset, strings.sh_size))
            continue;
        for (quint64 at = 0; at + sizeof(Elf64_Dyn) <= dynamic.sh_size; at += sizeof(Elf64_Dyn)) {
            Elf64_Dyn entry;
            std::memcpy(&entry, bytes.constData() + dynamic.sh_offset + at, sizeof entry);
            if (entry.d_tag == DT_NULL)
                break;
            if (entry.d_tag == DT_NEEDED && entry.d_un.d_val < strings.sh_size)
                needed << QString::fromLatin1(bytes.constData() + strings.sh_offset + entry.d_un.d_val);
        }
    }
    return needed;
}

} // namespace

TEST(ApplicationLibraries, OneFeaturesLibrariesAreNotNeededAtStart)
{
    // Our libraries are built with every test area; the application and the
    // PDF module where this build has them.
    const QString contents = QStringLiteral(TIDEWELL_BUILD_DIR "/Tidewell.app/Contents");
    const QString program = contents + QStringLiteral("/MacOS/Tidewell");
    QStringList files;
    if (QFileInfo(program).isExecutable())
        files << program;
    const QFileInfoList libraries =
        QDir(contents + QStringLiteral("/Frameworks")).entryInfoList({QStringLiteral("*.so*")}, QDir::Files);
    for (const QFileInfo &library : libraries) {
        if (!library.isSymLink())
            files << library.filePath();
    }
    ASSERT_TRUE(files.join(QLatin1Char(' ')).contains(QLatin1String("libLUNCommon.so")));

    for (const QString &file : files) {
        SCOPED_TRACE(file.toStdString());
        const QString needed = neededLibraries(file).join(QLatin1Char(' '));
        // Every one of them needs Qt: the entries were read.
        ASSERT_TRUE(needed.contains(QLatin1String("libQt6Core.so"))) << needed.toStdString();
        for (const char *library : {"libQt6Pdf.so", "libcrypto.so", "libasound.so"})
            EXPECT_FALSE(needed.contains(QLatin1String(library))) << library << " in " << needed.toStdString();
    }

    // The PDF preview module is the one that needs Qt's PDF library.
    const QFileInfoList modules =
        QDir(contents + QStringLiteral("/PlugIns")).entryInfoList({QStringLiteral("*.so")}, QDir::Files);
    for (const QFileInfo &module : modules)
        EXPECT_TRUE(neededLibraries(module.filePath()).join(QLatin1Char(' ')).contains(QLatin1String("libQt6Pdf.so")));
}
