/*
 * Keeps a value and its look behind one mutex and paints them as a ring. A number comes in through
 * setObjectValue, normalizedValue relates it to the minimum and maximum, and both text and draw
 * work from that result. The accessors lock m_lock themselves and QMutex is not recursive by
 * default, so a method must not hold the lock while it calls one of them.
 */
#include "core/ui/Controls/OPXProgressIndicatorCell.h"

#include "core/Design/OPXControlGeometry.h"
#include "core/ui/Controls/OPXQtDesign.h"

#include <QPainter>

// The font derives from QApplication::font() at 11 pixels; the numeric defaults stand in the
// class.
OPXProgressIndicatorCell::OPXProgressIndicatorCell()
    : m_color(Qt::black), m_backgroundColor(Qt::lightGray), m_textColor(Qt::black),
      m_font(OPXSystemFont(11))
{
}

tw::OptionalError OPXProgressIndicatorCell::setObjectValue(const QVariant &value)
{
    bool numeric = false;
    // The stored type decides, not whether a conversion would work: the string "0.5" is refused,
    // while a bool is taken and becomes 0 or 1.
    switch (value.typeId()) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::Double: case QMetaType::Float: case QMetaType::Bool: case QMetaType::Long:
    case QMetaType::ULong: case QMetaType::Short: case QMetaType::UShort:
        numeric = true;
        break;
    default:
        break;
    }
    if (!numeric)
        return tw::Error(QStringLiteral("NSInternalInconsistencyException"), 0,
                         QStringLiteral("OPXProgressIndicatorCell's object value must be an NSNumber."));
    // Locked only after the check, so a refused value returns without touching the state.
    QMutexLocker lock(&m_lock);
    m_value = value.toDouble();
    return std::nullopt;
}

// For class types, passed by reference. The getter's copy is made before the locker is destroyed,
// so the caller gets a value that no later setter can change.
#define OPX_RING_PROPERTY(Type, getter, setter, member)                                           \
    Type OPXProgressIndicatorCell::getter() const                                                 \
    {                                                                                             \
        QMutexLocker lock(&m_lock);                                                               \
        return member;                                                                            \
    }                                                                                             \
    void OPXProgressIndicatorCell::setter(const Type &value)                                      \
    {                                                                                             \
        QMutexLocker lock(&m_lock);                                                               \
        member = value;                                                                           \
    }
// The same pair for bool and double, whose setters take the value itself.
#define OPX_RING_VALUE(Type, getter, setter, member)                                              \
    Type OPXProgressIndicatorCell::getter() const                                                 \
    {                                                                                             \
        QMutexLocker lock(&m_lock);                                                               \
        return member;                                                                            \
    }                                                                                             \
    void OPXProgressIndicatorCell::setter(Type value)                                             \
    {                                                                                             \
        QMutexLocker lock(&m_lock);                                                               \
        member = value;                                                                           \
    }

// Each line defines one getter and one setter; the names and parameter types must match the
// declarations in the class.
OPX_RING_VALUE(bool, drawsText, setDrawsText, m_drawsText)
OPX_RING_PROPERTY(QColor, color, setColor, m_color)
OPX_RING_PROPERTY(QColor, backgroundColor, setBackgroundColor, m_backgroundColor)
OPX_RING_PROPERTY(QColor, textColor, setTextColor, m_textColor)
OPX_RING_VALUE(double, startAngle, setStartAngle, m_startAngle)
OPX_RING_VALUE(double, radius, setRadius, m_radius)
OPX_RING_VALUE(double, width, setWidth, m_width)
OPX_RING_VALUE(double, minValue, setMinValue, m_minValue)
OPX_RING_VALUE(double, maxValue, setMaxValue, m_maxValue)
OPX_RING_PROPERTY(QFont, font, setFont, m_font)
#undef OPX_RING_PROPERTY
#undef OPX_RING_VALUE

double OPXProgressIndicatorCell::doubleValue() const
{
    QMutexLocker lock(&m_lock);
    return m_value;
}

double OPXProgressIndicatorCell::normalizedValue() const
{
    // One lock covers all three reads, so the value and its bounds belong to the same moment.
    QMutexLocker lock(&m_lock);
    return OPXControlGeometry::normalizedValue(m_value, m_minValue, m_maxValue);
}

QString OPXProgressIndicatorCell::text() const
{
    return OPXControlGeometry::percentText(normalizedValue());
}

// Each property is read through its own getter, so the lock is held for the copy and not during
// painting.
void OPXProgressIndicatorCell::draw(QPainter &painter, const QRectF &frame) const
{
    const double normalized = normalizedValue();
    const double r = radius(), w = width();
    const QPointF centre = frame.center();
    // The frame gives only the centre; the ring does not scale with it. The stroke straddles the
    // circle, so the default radius 16 and width 5 reach 18.5 from the centre and need a frame 37
    // wide.
    const QRectF circle(centre.x() - r, centre.y() - r, 2 * r, 2 * r);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(backgroundColor(), w));
    painter.drawEllipse(circle);
    if (normalized > 0) {
        // Flat caps end the arc exactly at its angles; QPen's default square cap would lengthen it
        // by half the width at both ends.
        painter.setPen(QPen(color(), w, Qt::SolidLine, Qt::FlatCap));
        // Angles grow counter-clockwise on screen, as in the design's
        // y-up coordinates; Qt's arcs take sixteenths of a degree.
        const double sweep = OPXControlGeometry::arcSweep(normalized);
        // A full turn is drawn as a closed ellipse, with no ends to meet. Otherwise the default
        // start of 270 degrees becomes 4320, the bottom of the ring, and a 90-degree sweep becomes
        // 1440.
        if (sweep >= 360)
            painter.drawEllipse(circle);
        else
            painter.drawArc(circle, int(startAngle() * 16), int(sweep * 16));
    }
    if (drawsText()) {
        painter.setFont(font());
        painter.setPen(textColor());
        painter.drawText(frame, Qt::AlignCenter, text());
    }
    painter.restore();
}
