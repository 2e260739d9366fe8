#pragma once
// Hover state of a trackable button: which image to show and the soft
// horizontal gradient painted behind it while the pointer is over it.

#include <QIcon>
#include <QRectF>

class QPainter;

class OPXTrackableButtonCell {
public:
    bool isMouseEntered() const { return m_mouseEntered; }
    void setMouseEntered(bool entered) { m_mouseEntered = entered; }

    QIcon image() const { return m_image; }
    void setImage(const QIcon &image) { m_image = image; }
    QIcon alternateImage() const { return m_alternateImage; }
    void setAlternateImage(const QIcon &image) { m_alternateImage = image; }

    // The alternate image while the pointer is inside and one is set, else the image.
    QIcon imageToDraw() const;
    // Nothing while the pointer is outside; the hover gradient while inside.
    void drawInterior(QPainter &painter, const QRectF &frame) const;

private:
    bool m_mouseEntered = false;
    QIcon m_image;
    QIcon m_alternateImage;
};
