#pragma once
// A line edit that answers the editing shortcuts itself while it has focus:
// Ctrl+Z undoes (when it can), Ctrl+X cuts and Ctrl+C copies (when text is
// selected), Ctrl+V pastes (always). A shortcut whose condition is not met is
// left to the rest of the application (menus). Other modifiers may be held.

#include <QLineEdit>

class QKeyEvent;

class QVTextFieldWithKeyboardShortcuts : public QLineEdit {
    Q_OBJECT
public:
    using QLineEdit::QLineEdit;

    // Whether the key was handled as an editing shortcut.
    bool performKeyEquivalent(QKeyEvent *event);

protected:
    bool event(QEvent *event) override;
};
