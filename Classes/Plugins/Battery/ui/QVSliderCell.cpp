/*
 * Edits one profile parameter through a slider of 1000 steps. User input reaches writeValue(),
 * which stores the value and posts the reload notice; release and keyboard or page steps also emit
 * trackingFinished.
 */
#include "Classes/Plugins/Battery/ui/QVSliderCell.h"

#include "core/Analytics/OPXApplicationNotifications.h"

#include <cmath>

QVSliderCell::QVSliderCell(std::shared_ptr<QVProfileParameter> parameter, QWidget *parent)
    : QSlider(Qt::Horizontal, parent)
    , m_parameter(std::move(parameter))
{
    setRange(0, kSteps);
    setEnabled(true);
    // Set before the signals are connected; setValue() emits neither sliderMoved nor
    // actionTriggered, so showing a value does not write it back.
    if (m_parameter)
        setDoubleValue(m_parameter->value());
    connect(this, &QSlider::sliderMoved, this, [this] { writeValue(); });
    connect(this, &QSlider::sliderReleased, this, [this] {
        writeValue();
        emit trackingFinished(m_parameter.get(), doubleValue());
    });
    // Keyboard and page steps are tracking too.
    connect(this, &QSlider::actionTriggered, this, [this](int action) {
        if (action != QAbstractSlider::SliderMove && !isSliderDown())
            QMetaObject::invokeMethod(this, [this] {
                // Queued because actionTriggered is emitted before the slider has taken over its
                // new value.
                writeValue();
                emit trackingFinished(m_parameter.get(), doubleValue());
            }, Qt::QueuedConnection);
    });
}

// Reads sliderPosition(), not value(), which still holds the previous step while sliderMoved is
// being emitted. Position 500 gives 0.1 + 0.9 * 0.5 = 0.55.
double QVSliderCell::doubleValue() const
{
    return kMinimum + (kMaximum - kMinimum) * double(sliderPosition()) / kSteps;
}

// Values outside the range go to its nearer end: 0.05 becomes position 0 and would read back as
// 0.1.
void QVSliderCell::setDoubleValue(double value)
{
    const double clamped = std::clamp(value, kMinimum, kMaximum);
    setValue(int(std::lround((clamped - kMinimum) / (kMaximum - kMinimum) * kSteps)));
}

void QVSliderCell::writeValue()
{
    if (!m_parameter)
        return;
    m_parameter->setValue(float(doubleValue()));
    postReloadSelectedAccountProfileSettings();
}
