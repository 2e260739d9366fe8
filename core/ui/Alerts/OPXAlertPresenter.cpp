/*
 * Shows alerts and passes on their return codes, or answers them from a queue without showing
 * them. Both ways of running an alert call the observer first and then try takeAnswer(); only when
 * the queue is empty does the alert open. Queue and observer are shared by the whole process, so
 * leftover answers go to whichever alert comes next.
 */
#include "core/ui/Alerts/OPXAlertPresenter.h"

#include <QAbstractButton>
#include <QList>
#include <QPointer>
#include <QTimer>

#include "core/ui/Alerts/OPXAlert.h"

namespace {

QList<int> &queuedAnswers()
{
    static QList<int> answers;
    return answers;
}

std::function<void(OPXAlert *)> &observer()
{
    static std::function<void(OPXAlert *)> callback;
    return callback;
}

} // namespace

void OPXAlertPresenter::pushNextAnswer(int returnCode)
{
    queuedAnswers().append(returnCode);
}

void OPXAlertPresenter::clearAnswers()
{
    queuedAnswers().clear();
}

int OPXAlertPresenter::queuedAnswerCount()
{
    return int(queuedAnswers().size());
}

void OPXAlertPresenter::setObserver(std::function<void(OPXAlert *)> callback)
{
    observer() = std::move(callback);
}

bool OPXAlertPresenter::takeAnswer(int *returnCode)
{
    if (queuedAnswers().isEmpty())
        return false;
    *returnCode = queuedAnswers().takeFirst();
    return true;
}

void OPXAlertPresenter::beginSheet(OPXAlert *alert, QWidget *window, Completion completion)
{
    if (!alert)
        return;
    // Called before the queue is read, so an observer can still push the answer for this very
    // alert.
    if (observer())
        observer()(alert);

    int answer = 0;
    if (takeAnswer(&answer)) {
        QPointer<OPXAlert> guard(alert);
        // With the alert as context, the call is dropped if the alert is destroyed first. The
        // guard covers a completion that destroys it.
        QTimer::singleShot(0, alert, [guard, answer, completion]() {
            if (completion)
                completion(answer);
            if (guard)
                guard->deleteLater();
        });
        return;
    }

    // The flags are passed again because setParent() without them would turn the dialog into an
    // embedded child widget.
    if (window && alert->parentWidget() != window)
        alert->setParent(window, alert->windowFlags());
    alert->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    // The signal's own value is ignored: for custom buttons it is not a code by order.
    QObject::connect(alert, &QMessageBox::finished, alert, [alert, completion](int) {
        const int code = alert->returnCode();
        if (completion)
            completion(code);
        alert->deleteLater();
    });
    alert->open();
}

int OPXAlertPresenter::runModal(OPXAlert *alert)
{
    if (!alert)
        return 0;
    if (observer())
        observer()(alert);
    int answer = 0;
    if (!takeAnswer(&answer)) {
        alert->exec();
        answer = alert->returnCode();
    }
    return answer;
}
