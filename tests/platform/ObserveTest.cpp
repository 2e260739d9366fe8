/*
 * Checks that tw::observe calls back at once with the current value and afterwards when the value
 * differs from the last one seen, for as long as the owner object lives.
 */
#include "Platform/Foundation/Observe.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QStringList>
#include <memory>

namespace {

class Flagged : public QObject {
    Q_OBJECT
public:
    bool isOn() const { return m_on; }
    void setOn(bool on)
    {
        m_on = on;
        emit onChanged(on); // on every set, as the tools' flags do
    }
signals:
    void onChanged(bool on);

private:
    bool m_on = false;
};

} // namespace

TEST(ObserveTest, RunsAtOnceThenOnChangesInRegistrationOrderUntilTheOwnerGoes)
{
    Flagged flag;
    QStringList calls;
    auto first = std::make_unique<QObject>();
    QObject second;
    tw::observe(&flag, &Flagged::isOn, &Flagged::onChanged, first.get(),
                [&](bool on) { calls.append(QStringLiteral("1:%1").arg(on)); });
    tw::observe(&flag, &Flagged::isOn, &Flagged::onChanged, &second,
                [&](bool on) { calls.append(QStringLiteral("2:%1").arg(on)); });
    EXPECT_EQ(calls, (QStringList{QStringLiteral("1:0"), QStringLiteral("2:0")}));

    calls.clear();
    // The flag is already false but the signal fires anyway. Of these three sets only false to
    // true is a change, so each observer reports once.
    flag.setOn(false); // a repeat
    flag.setOn(true);
    flag.setOn(true);
    EXPECT_EQ(calls, (QStringList{QStringLiteral("1:1"), QStringLiteral("2:1")}));

    calls.clear();
    // Destroying the first owner ends its observer; the change that follows reaches the second
    // alone.
    first.reset();
    flag.setOn(false);
    EXPECT_EQ(calls, (QStringList{QStringLiteral("2:0")}));
}

#include "ObserveTest.moc"
