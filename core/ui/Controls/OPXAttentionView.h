#pragma once
// A logo image with a small badge image on its lower right quarter.

#include <QLabel>
#include <QPointer>
#include <QWidget>

class OPXAttentionView : public QWidget {
    Q_OBJECT
public:
    explicit OPXAttentionView(QWidget *parent = nullptr);
    // Lays the two images out for the view's size at creation.
    explicit OPXAttentionView(const QSize &size, QWidget *parent = nullptr);

    QLabel *logoView() const { return m_logoView; }
    QLabel *iconView() const { return m_iconView; }

    QPixmap logo() const;
    void setLogo(const QPixmap &logo);
    QPixmap icon() const;
    void setIcon(const QPixmap &icon);
    void setLogoNamed(const QString &name);
    void setIconNamed(const QString &name);

private:
    QLabel *m_logoView;
    QLabel *m_iconView;
};
