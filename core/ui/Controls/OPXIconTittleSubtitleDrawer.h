#pragma once
// Draws an icon with a bold title and a subtitle beside it into a row frame
// (list rows laid out in widget coordinates). Each step answers the rectangle
// it drew into; an empty part draws nothing and answers an empty rectangle,
// which the next step then chains from. Main thread (it paints).

#include <QColor>
#include <QIcon>
#include <QRectF>
#include <QSizeF>
#include <QString>

class QPainter;

class OPXIconTittleSubtitleDrawer {
public:
    static void draw(QPainter &painter, const QIcon &icon, const QSizeF &iconSize,
                     const QString &title, const QString &subtitle, const QColor &titleColor,
                     const QColor &subtitleColor, double padding, const QRectF &frame);

    static QRectF drawIcon(QPainter &painter, const QIcon &icon, const QSizeF &iconSize,
                           double padding, const QRectF &bounds);
    static QRectF drawTitle(QPainter &painter, const QString &title, const QColor &color,
                            const QRectF &anchor, const QRectF &bounds);
    static QRectF drawSubtitle(QPainter &painter, const QString &subtitle, const QColor &color,
                               const QRectF &anchor, const QRectF &bounds);
    static QRectF iconRect(const QIcon &icon, const QSizeF &iconSize, double padding,
                           const QRectF &bounds);
};
