#pragma once
// Draws a toned bezel, and a toned button with a white title, into any frame:
// for cells that paint buttons inside list rows. Main thread (it paints).

#include <QRectF>
#include <QString>

class QPainter;

class OPXColoredButtonDrawer {
public:
    // The tone's bezel in the state's look; a tone outside 0 to 4 draws nothing.
    static void drawBazel(QPainter &painter, quint64 tone, bool enabled, bool highlighted,
                          const QRectF &frame);
    static void drawButton(QPainter &painter, quint64 tone, bool enabled, bool highlighted,
                           const QString &title, const QRectF &frame);
    // The title in the coloured-button font, white, centred; answers its rectangle.
    static QRectF drawTitle(QPainter &painter, const QString &title, const QRectF &frame);
};
