// Preloaded into a program under test: when the first widget of a visible
// window paints, prints "first-window" and the process's resident size then
// (kB, VmRSS) on standard output and ends the process at once. It leaves LD_PRELOAD out of the environment so that
// programs the one under test starts do not load it.

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

long residentKilobytes()
{
    long kilobytes = -1;
    if (std::FILE *status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, status)) {
            if (std::sscanf(line, "VmRSS: %ld", &kilobytes) == 1)
                break;
        }
        std::fclose(status);
    }
    return kilobytes;
}

class FirstPaint : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            auto *widget = qobject_cast<QWidget *>(watched);
            if (widget && widget->window()->isVisible()) {
                std::fprintf(stdout, "first-window %ld\n", residentKilobytes());
                std::fflush(stdout);
                ::_exit(0);
            }
        }
        return false;
    }
};

void installProbe()
{
    QCoreApplication::instance()->installEventFilter(new FirstPaint(QCoreApplication::instance()));
}

[[gnu::constructor]] void forgetPreload()
{
    ::unsetenv("LD_PRELOAD");
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installProbe)
