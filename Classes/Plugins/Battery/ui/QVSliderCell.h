#pragma once
// The brightness and volume slider of the profiles outline: 0.1 to 1.0,
// linear. At every tracking step and at release it writes its value (single
// precision) into the parameter it edits and posts
// "reloadSlectedAccountProfileSettings"; released() then lets the editor save.
// The parameter is held so that its profile stays alive. Main thread.

#include "Classes/Plugins/Battery/QVProfileParameter.h"

#include <QSlider>

#include <memory>

class QVSliderCell : public QSlider {
    Q_OBJECT

public:
    static constexpr int kSteps = 1000;
    static constexpr double kMinimum = 0.1, kMaximum = 1.0;

    explicit QVSliderCell(std::shared_ptr<QVProfileParameter> parameter, QWidget *parent = nullptr);

    double doubleValue() const;
    void setDoubleValue(double value);
    QVProfileParameter *parameter() const { return m_parameter.get(); }

signals:
    void trackingFinished(QVProfileParameter *parameter, double value);

private:
    void writeValue();

    std::shared_ptr<QVProfileParameter> m_parameter;
};
