#pragma once
// A link field: while active it is clickable and drawn in the link colour
// with a single underline; inactive it is drawn in its own colour without
// underline and ignores clicks; disabled it is grey. The styling follows
// every new text.

#include "core/ui/Controls/OPXClickableTextField.h"

class OPXActiveTextField : public OPXClickableTextField {
    Q_OBJECT
public:
    explicit OPXActiveTextField(QWidget *parent = nullptr);

    bool isActive() const { return m_active; }
    void setActive(bool active);
    void setStringValue(const QString &text);

    QColor color() const;
    bool underlined() const { return isClickable(); }
    // The field's own text colour (used when it is enabled but not clickable).
    QColor ownTextColor() const { return m_ownColor; }
    void setOwnTextColor(const QColor &color);

protected:
    void changeEvent(QEvent *event) override;

private:
    void restyle();

    bool m_active = true;
    QColor m_ownColor;
};
