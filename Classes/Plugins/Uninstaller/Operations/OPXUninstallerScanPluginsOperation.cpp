/*
 * Searches the plug-in folders on a worker and hands the finished tree to the main thread. main()
 * goes through a fixed table and turns each row into a category node, filled with a flat list from
 * a recursive folder search. Entries are judged by extension alone: a match is sized and kept, any
 * other folder is entered. The root is not touched until the end, when all categories replace its
 * children at once.
 */
#include "Classes/Plugins/Uninstaller/Operations/OPXUninstallerScanPluginsOperation.h"

#include "Classes/Plugins/Uninstaller/QVPathFactory.h"
#include "Platform/Foundation/DirectoryEnumerator.h"
#include "Platform/Foundation/Dispatch.h"
#include "Platform/Foundation/StringTable.h"
#include "core/Extensions/LUNURLResource.h"

#include <QSet>

namespace {

struct Category {
    const char *title;
    QList<QUrl> (*folders)();
    const char *icon; // themed icon name
};

// Row order is the order of the categories under the root. Folders are held as functions rather
// than lists, so which of them exist is looked up anew at each scan.
const Category kCategories[] = {
    {"Address Book plugins", &QVPathFactory::addressBookPathes, "x-office-address-book"},
    {"Contextual Menus", &QVPathFactory::contextualMenus, "preferences-system"},
    {"Dictionaries", &QVPathFactory::dictionaries, "accessories-dictionary"},
    {"iTunes plugins", &QVPathFactory::iTunesPlugins, "multimedia-player"},
    {"QuickLook plugins", &QVPathFactory::quickLookPlugins, "document-preview"},
    {"QuickTime plugins", &QVPathFactory::quickTimePLugins, "video-x-generic"},
    {"Screen Savers", &QVPathFactory::screenSavers, "preferences-desktop-screensaver"},
    {"Spotlight plugins", &QVPathFactory::spotlightPlugins, "system-search"},
    {"Web Browser plugins", &QVPathFactory::webBrowserPlugins, "web-browser"},
};

} // namespace

bool OPXUninstallerScanPluginsOperation::isPlugin(const QUrl &url)
{
    static const QSet<QString> extensions{
        QStringLiteral("bundle"),      QStringLiteral("plugin"),    QStringLiteral("dictionary"),
        QStringLiteral("qlgenerator"), QStringLiteral("component"), QStringLiteral("saver"),
        QStringLiteral("mdimporter"),
    };
    // The last dot decides and case counts: "Foo.plugin" matches, "Foo.Plugin" and
    // "Foo.plugin.zip" do not. A name that only begins with a dot, such as ".bundle", has its dot
    // at 0 and is refused.
    const QString name = QVLastPathComponent(url);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 && extensions.contains(name.mid(dot + 1));
}

QList<QVFileSystemNode::Ptr> OPXUninstallerScanPluginsOperation::findReccurencePlugins(
    const QUrl &folder, const QVPluginsRootNode::Ptr &parentNode)
{
    QList<QVFileSystemNode::Ptr> found;
    tw::DirectoryEnumerator walker(folder.toLocalFile(), tw::DirectoryEnumerator::SkipsSubdirectoryDescendants);
    walker.setCancellationCheck([this] { return isCancelled(); });
    walker.walk([&](const tw::DirectoryEntry &entry) {
        const QUrl url = QUrl::fromLocalFile(entry.path);
        // The extension is tested before the kind of entry, because a bundle is usually a folder
        // itself; the other way round its contents would be searched and the bundle never listed.
        if (isPlugin(url)) {
            auto plugin = QVPluginsRootNode::nodeWithURL(url);
            // What the list shows of it, for a removal to take only that.
            plugin->recordListedSize(m_scanStarted, [this] { return isCancelled(); });
            found.append(plugin);
        } else if (entry.isDirectory()) {
            found.append(findReccurencePlugins(url, parentNode));
        }
        return tw::DirectoryEnumerator::Action::Continue;
    });
    return found;
}

QVPluginsRootNode::Ptr OPXUninstallerScanPluginsOperation::pluginRootNode(const QString &title,
                                                                          const QList<QUrl> &pathes,
                                                                          const QString &icon)
{
    // main() sets the time before the first category; this covers a direct call. Once set it is
    // kept, so later categories share one start.
    if (m_scanStarted == 0)
        m_scanStarted = tw::scanStartNow();
    auto category = QVPluginsRootNode::nodeWithURL(QUrl());
    category->setRootTitle(title);
    category->setIcon(icon);
    for (const QUrl &folder : pathes) {
        for (const QVFileSystemNode::Ptr &plugin : findReccurencePlugins(folder, category))
            category->addChild(plugin);
    }
    return category;
}

void OPXUninstallerScanPluginsOperation::main()
{
    const QVPluginsRootNode::Ptr root = m_root;
    if (!root)
        return;
    m_scanStarted = tw::scanStartNow();
    QList<QVFileSystemNode::Ptr> categories;
    for (const Category &category : kCategories) {
        categories.append(pluginRootNode(tw::localizedString(QString::fromLatin1(category.title)),
                                         category.folders(), QString::fromLatin1(category.icon)));
    }
    // The lambda captures the root and the list, not this, so it does not depend on the operation
    // still existing when the main thread runs it.
    tw::dispatch::mainAsync([root, categories] { root->setChildObjects(categories); });
}
