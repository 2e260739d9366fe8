/*
 * Handles editing shortcuts in the two steps Qt uses for a key. A ShortcutOverride arrives first,
 * and accepting it claims the key from the application's shortcuts; the KeyPress that follows does
 * the editing.
 */
#include "core/ui/Controls/QVTextFieldWithKeyboardShortcuts.h"

#include <QKeyEvent>

bool QVTextFieldWithKeyboardShortcuts::performKeyEquivalent(QKeyEvent *event)
{
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
        return false;
    if (!(event->modifiers() & Qt::ControlModifier) || !hasFocus())
        return false;
    // The override only claims the key; acting on it too would run the command twice, for example
    // pasting two copies.
    const bool perform = event->type() == QEvent::KeyPress;
    switch (event->key()) {
    case Qt::Key_Z:
        if (!isUndoAvailable())
            return false;
        if (perform)
            undo();
        return true;
    case Qt::Key_X:
        if (!hasSelectedText())
            return false;
        if (perform)
            cut();
        return true;
    case Qt::Key_C:
        if (!hasSelectedText())
            return false;
        if (perform)
            copy();
        return true;
    case Qt::Key_V:
        if (perform)
            paste();
        return true;
    default:
        return false;
    }
}

bool QVTextFieldWithKeyboardShortcuts::event(QEvent *event)
{
    if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (performKeyEquivalent(key)) {
            event->accept();
            return true;
        }
        // QLineEdit would claim some Ctrl keys here by itself, so it is bypassed. If no shortcut
        // takes the key, its KeyPress still reaches QLineEdit.
        if (event->type() == QEvent::ShortcutOverride && (key->modifiers() & Qt::ControlModifier)) {
            // Unhandled: let the application's shortcuts have the key.
            event->ignore();
            return false;
        }
    }
    return QLineEdit::event(event);
}
