#pragma once
// One in-product message: a title, the address of its page and the size of
// the window that shows it. An immutable value; create() gives nothing when
// the title or the address is missing or the size is the zero size.

#include <QSizeF>
#include <QString>
#include <QUrl>
#include <optional>

class OPXIPM {
public:
    static std::optional<OPXIPM> create(const QString &title, const QUrl &URL, const QSizeF &contentSize);

    QString title() const { return m_title; }
    QUrl URL() const { return m_URL; }
    QSizeF contentSize() const { return m_contentSize; }
    // "<OPXIPM: 0x…; title = …; URL = …; contentSize = {w, h}>"
    QString description() const;

private:
    OPXIPM(QString title, QUrl URL, QSizeF contentSize)
        : m_title(std::move(title)), m_URL(std::move(URL)), m_contentSize(contentSize) {}

    QString m_title;
    QUrl m_URL;
    QSizeF m_contentSize;
};
