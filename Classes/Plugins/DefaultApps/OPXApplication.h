#pragma once
// A candidate application for an extension, as the chooser lists it: its
// bundle (or desktop entry) path, the extension, and whether it is the
// default. Name, description and icon are read on each call.

#include <QMetaType>
#include <QString>

class OPXApplication {
public:
    OPXApplication() = default;
    OPXApplication(QString path, QString extension, bool isDefaultApp = false)
        : m_isDefaultApp(isDefaultApp), m_path(std::move(path)), m_extension(std::move(extension))
    {
    }

    bool isDefaultApp() const { return m_isDefaultApp; }
    void setIsDefaultApp(bool isDefault) { m_isDefaultApp = isDefault; }
    QString path() const { return m_path; }
    void setPath(const QString &path) { m_path = path; }
    QString extension() const { return m_extension; }
    void setExtension(const QString &extension) { m_extension = extension; }

    // An image path or a theme icon name.
    QString icon() const;
    QString applicationDescription() const;
    // The last path component without its extension (a desktop
    // application's localised name).
    QString applicationName() const;

    OPXApplication copy() const { return *this; }

private:
    bool m_isDefaultApp = false;
    QString m_path;
    QString m_extension;
};

Q_DECLARE_METATYPE(OPXApplication)
