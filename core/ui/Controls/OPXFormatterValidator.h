#pragma once
// Lets a formatter restrict what may be typed into a line edit: a text the
// formatter refuses is rejected whole, as a refused keystroke or paste.

#include "core/Formatters/OPXFormatter.h"

#include <QValidator>
#include <memory>

class OPXFormatterValidator : public QValidator {
    Q_OBJECT
public:
    explicit OPXFormatterValidator(std::shared_ptr<const OPXFormatter> formatter, QObject *parent = nullptr)
        : QValidator(parent), m_formatter(std::move(formatter))
    {
    }

    State validate(QString &input, int &) const override
    {
        return m_formatter->isPartialStringValid(input) ? Acceptable : Invalid;
    }

private:
    std::shared_ptr<const OPXFormatter> m_formatter;
};
