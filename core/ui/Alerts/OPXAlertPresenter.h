#pragma once
// Begins alerts as window-modal sheets and hands their return code to a
// completion. The one place where alerts meet the user, so tests can answer
// them in advance: with an answer queued (pushNextAnswer), an alert is not
// shown; the observer sees it, and the completion receives the queued code
// on the next turn of the event loop, as a real sheet would answer.
//
// Main thread only. beginSheet owns the alert it is given and deletes it
// (deleteLater) after the completion ran.

#include <QWidget>
#include <functional>

class OPXAlert;

class OPXAlertPresenter {
public:
    using Completion = std::function<void(int returnCode)>;

    // A sheet on `window`; application-modal when there is no window.
    // `completion` may be empty.
    static void beginSheet(OPXAlert *alert, QWidget *window, Completion completion = {});
    // Runs the alert in its own modal loop and answers its return code. The
    // caller keeps the alert (to read its suppression box afterwards).
    static int runModal(OPXAlert *alert);

    // Test seam: codes answered, in order, instead of showing alerts.
    static void pushNextAnswer(int returnCode);
    static void clearAnswers();
    static int queuedAnswerCount();
    // Called with every alert begun or run, shown or answered in advance.
    static void setObserver(std::function<void(OPXAlert *)> observer);

private:
    static bool takeAnswer(int *returnCode);
};
