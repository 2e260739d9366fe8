#pragma once
// The anti-theft agent: a small application started in each user session by
// the user job service, from the bundle resources "Tidewell AntiTheft.app"
// and "com.zavrin.Tidewell.AntiTheft.plist" (job label "AntiTheftHelper").
//
// isSound(): installed (the application or its job file exists), of the
// bundle's own version and running. reloadAntiTheftHelper() unloads the job,
// then installs fresh copies as root through the file operations seam: the
// application with mode 0755, the job file with mode 0644 and owner
// root:wheel ("wheel" being group 0 where the group does not exist), and
// loads the job when every step of the job file succeeded. A resource
// missing from the bundle installs nothing. The completion runs on the main
// thread once the job file's steps have ended (never when nothing was done).
//
// Main thread only.

#include "Platform/Foundation/Error.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>

// The root-side file operations the install needs; each completion runs
// once, on the main thread, with the error's description or none.
class OPXAntiTheftAgentFiles {
public:
    using Completion = std::function<void(const std::optional<QString> &error)>;
    virtual ~OPXAntiTheftAgentFiles() = default;
    virtual void removeItem(const QString &path, Completion completion) = 0;
    virtual void copyItem(const QString &from, const QString &to, Completion completion) = 0;
    virtual void changeMode(quint64 mode, const QString &path, Completion completion) = 0;
    virtual void changeOwner(const QString &owner, const QString &path, Completion completion) = 0;

    // Through the privileged helper (OPXFileManager).
    static std::shared_ptr<OPXAntiTheftAgentFiles> privileged();
};

class OPXAntiTheftAgent {
public:
    static constexpr quint64 kApplicationMode = 0755;
    static constexpr quint64 kJobFileMode = 0644;
    static inline const QString kOwner = QStringLiteral("root:wheel");

    explicit OPXAntiTheftAgent(std::shared_ptr<OPXAntiTheftAgentFiles> files = OPXAntiTheftAgentFiles::privileged());

    // Where the bundle's resources are looked up (name, type) → path or empty.
    void setResourceLookup(std::function<QString(const QString &, const QString &)> lookup)
    {
        m_resource = std::move(lookup);
    }

    bool daemonIsLaunched() const;
    bool bundleVersionOfAntiTheftHelperIsValid() const;
    bool isSound() const;

    // Unloads, reinstalls and reloads the agent; `done` as described above.
    void reloadAntiTheftHelper(std::function<void()> done);
    void unloadAntiTheftHelperSkript();
    void writeDaemonAndScriptToDaemonsFolder(std::function<void(const std::optional<QString> &error)> completion);
    // Loads the job file at the install path into the user's job service.
    static bool loadJobFile();

private:
    static QString shortVersionOfBundle(const QString &path);

    std::shared_ptr<OPXAntiTheftAgentFiles> m_files;
    std::function<QString(const QString &, const QString &)> m_resource;
};
