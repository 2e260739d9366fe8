#pragma once
// One file-name extension with its handlers: the row model of the Default
// Apps tool. Only the extension, the editing flag and the MIME types the
// declaring application listed are stored; every other fact is asked of the
// handler store (tw::HandlerStore) and the type table (tw::UniformTypes) on
// each read, so a default changed elsewhere shows at the next read.
//
// The default application is a path: an application bundle ("X.app"), or a
// desktop entry for a desktop application, whose name is its localised Name=
// and which has no bundle facts (its description reads "version: unknown").
// Only bundles can be from the App Store or from Apple.
//
// Objects are equal, and hash alike, when their extensions are equal ignoring
// letter case. Made on the search's thread, then used on the main thread.

#include "Platform/LaunchServices/UserFiles.h"

#include <QHash>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <optional>

class QVDefaultAppObject {
public:
    QVDefaultAppObject() = default;
    explicit QVDefaultAppObject(QString extension) : m_extension(std::move(extension)) {}

    bool isEditingNow() const { return m_isEditingNow; }
    void setIsEditingNow(bool editing) { m_isEditingNow = editing; }
    QString extension() const { return m_extension; }
    void setExtension(const QString &extension) { m_extension = extension; }
    std::optional<QStringList> registeredMIMEs() const { return m_registeredMIMEs; }
    void setRegisteredMIMEs(std::optional<QStringList> mimes) { m_registeredMIMEs = std::move(mimes); }

    // The default application's path; empty when there is none.
    QString URL() const;
    QString defaultApplicationPath() const { return URL(); }
    QString defaultAppName() const;
    QString description() const;
    std::optional<QString> applicationVersion() const;
    QString applicationCompany() const;
    // An image path or a theme icon name; empty without a default application.
    QString defaultIcon() const;
    QString utiType() const;
    std::optional<QString> utiTypeReadableDescription() const;
    // The default first, then every other candidate, each once.
    QStringList supportedApplications() const;
    bool extensionWithoutDefaultApp() const;
    bool defaultAppFromAppStore() const;
    bool defaultAppFromApple() const;

    // Makes the application the handler of every type of the extension;
    // an application without a bundle identifier changes nothing. False
    // when nothing was changed, with the reason in `reason` when given.
    bool setDefaultApplicationPath(const QString &applicationPath, QString *reason = nullptr) const;
    // The same, with what the change may do and what came of it (a link to
    // a file that is not the user's in the way: tw::UserFileChange).
    bool setDefaultApplicationPath(const QString &applicationPath, tw::UserFileChange &change) const;
    // The other extensions whose default changes with this one's.
    QStringList extensionsChangedWith() const;

    // The copy carries the extension and the editing flag only.
    QVDefaultAppObject copy() const;

    bool operator==(const QVDefaultAppObject &other) const;

    // Facts of an application path shared with the chooser's records.
    static QString nameForApplication(const QString &applicationPath);
    static QString descriptionForApplication(const QString &applicationPath);
    static QString iconForApplication(const QString &applicationPath);
    static bool isDesktopApplication(const QString &applicationPath);

private:
    bool m_isEditingNow = false;
    QString m_extension;
    std::optional<QStringList> m_registeredMIMEs;
};

size_t qHash(const QVDefaultAppObject &object, size_t seed = 0);

Q_DECLARE_METATYPE(QVDefaultAppObject)
