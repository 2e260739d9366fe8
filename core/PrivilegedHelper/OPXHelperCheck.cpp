#include "core/PrivilegedHelper/OPXHelperCheck.h"

#include "Platform/Foundation/StringTable.h"
#include "core/PrivilegedHelper/OPXFileManager.h"

#include <mutex>

namespace OPXHelperCheck {

namespace {

std::mutex &checkMutex()
{
    static std::mutex mutex;
    return mutex;
}

Check &replacement()
{
    static Check check;
    return check;
}

void standardCheck(Done done)
{
    OPXFileManager::defaultFileManager()->createConnectionAsync(
        [done = std::move(done)](bool installed, const tw::OptionalError &error) {
            if (installed)
                done(std::nullopt);
            else if (error)
                done(error);
            else
                done(tw::Error{QStringLiteral("OPXErrorDomain"), 1,
                               tw::localizedString(QStringLiteral("The helper tool could not be installed.")), {}});
        });
}

} // namespace

void run(Done done)
{
    if (!done)
        return;
    Check check;
    {
        std::lock_guard lock(checkMutex());
        check = replacement();
    }
    if (check)
        check(std::move(done));
    else
        standardCheck(std::move(done));
}

void setCheck(Check check)
{
    std::lock_guard lock(checkMutex());
    replacement() = std::move(check);
}

} // namespace OPXHelperCheck
