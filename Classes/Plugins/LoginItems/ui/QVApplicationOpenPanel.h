#pragma once
// The open panel in which a tool's user picks one application: a bundle, a
// desktop entry or a program (QVApplicationPicker). A non-native file dialog
// opening at <root>/Applications (the home folder when that is missing); an
// ".app" folder is chosen as one item, by the Open button or by opening it,
// instead of being browsed into. A choice that QVApplicationPicker refuses
// shows its error, which names the reason, and the panel stays open.
//
// Tests install a chooser that answers in place of the person
// (setChooser()); an empty path stands for Cancel. Main thread.

#include <QFileDialog>
#include <functional>

class QVApplicationOpenPanel : public QFileDialog {
    Q_OBJECT
public:
    // Called once with the chosen bundle path; never called on Cancel.
    using Completion = std::function<void(const QString &path)>;
    using Chooser = std::function<void(QWidget *parent, Completion done)>;

    explicit QVApplicationOpenPanel(QWidget *parent = nullptr);

    // Shows the panel window-modally over the parent's window.
    static void chooseApplication(QWidget *parent, Completion done);
    static void setChooser(Chooser chooser);
    static QString startDirectory();

    void accept() override;

private:
    void chooseBundle(const QString &path);
    bool m_finished = false;
};
