#pragma once
// A read-only text field that shows the parts of its text marked "<b>" ...
// "</b>" in the bold form of its font and, when an accent colour is set, in
// that colour. Only the first occurrence of each marked part in the plain text
// is emphasised (an identical earlier word takes the emphasis). A field told
// to elide shows, when its text does not fit its frame (on as many lines as
// the frame holds, when it wraps), the longest beginning that fits followed
// by "…", and the whole text as its tool tip. Main thread.

#include "LUNCommonUIExport.h"

#include "CommonUI/LUNAccentText.h"

#include <QColor>
#include <QLabel>

class LUNCOMMONUI_EXPORT LUNAccentTextField : public QLabel {
    Q_OBJECT
public:
    explicit LUNAccentTextField(QWidget *parent = nullptr);

    // Takes tagged text: stores it, shows it without marks and emphasises.
    void setStringValue(const QString &tagged);
    // The plain text shown (no marks).
    QString stringValue() const { return m_plain; }

    QString taggedString() const { return m_tagged; }
    void setTaggedString(const QString &tagged) { m_tagged = tagged; }

    bool elidesToFit() const { return m_elides; }
    void setElidesToFit(bool elides);
    // True while the text shown is cut short.
    bool isElided() const { return m_elided; }

    QColor accentColor() const { return m_accentColor; }
    void setAccentColor(const QColor &color);

    QString pureString() const { return LUNAccentPureString(m_tagged); }
    QStringList boldComponents() const { return LUNAccentBoldComponents(m_tagged); }
    QFont boldFont() const;
    // The ranges of the plain text that are emphasised.
    QList<LUNTextRange> emphasisedRanges() const { return m_ranges; }
    // The rich text shown for the given parts.
    QString processedString(const QStringList &parts) const;
    QString processedString() const { return processedString(boldComponents()); }

protected:
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void applyProcessedString();
    // Shows the whole text, or the longest beginning that fits and "…".
    void showFitting();
    bool textFits() const;
    // The first `length` characters of the plain text as rich text, with the
    // given ranges emphasised.
    QString richText(const QList<LUNTextRange> &ranges, qsizetype length) const;
    QString richText(const QList<LUNTextRange> &ranges) const { return richText(ranges, m_plain.size()); }

    QString m_tagged;
    QString m_plain;
    QColor m_accentColor;
    QList<LUNTextRange> m_ranges;
    bool m_elides = false;
    bool m_elided = false;
};
