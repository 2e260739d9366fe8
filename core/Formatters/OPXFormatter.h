#pragma once
// What a field's formatter answers: the text for a value, the value for a
// text, and whether a partly typed text may stand (a refused keystroke is
// simply dropped; no replacement and no error text is ever proposed).
// Formatters hold no state; any thread.

#include <QString>
#include <QVariant>
#include <optional>

class OPXFormatter {
public:
    virtual ~OPXFormatter() = default;

    // The display text of a value, or none when the formatter has none.
    virtual std::optional<QString> stringForObjectValue(const QVariant &value) const = 0;
    // The value for a text; these formatters give the text back and succeed.
    virtual bool getObjectValue(QVariant &value, const QString &string) const
    {
        value = string;
        return true;
    }
    virtual bool isPartialStringValid(const QString &partial) const
    {
        Q_UNUSED(partial);
        return true;
    }
};
