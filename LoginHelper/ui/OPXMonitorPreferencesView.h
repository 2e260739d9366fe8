#pragma once
// One settings pane of the preferences window (disk, Trash or Downloads):
// an enable box, a notify box, a threshold pop-up and an explanation, laid
// out from the design's bottom-left frames. Every change is saved at once
// through OPXPreferences; the enable box follows changes made elsewhere.
// Switching the pane off greys the explanation and disables the notify box
// and the pop-up. The pop-up selects the stored threshold by value; a value
// that matches no choice selects nothing and writes nothing. Main thread.

#include <QList>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;

class OPXMonitorPreferencesView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 80;
    explicit OPXMonitorPreferencesView(int width = 560, QWidget *parent = nullptr);
    ~OPXMonitorPreferencesView() override;

    void setKey(const QString &key);
    QString key() const { return m_key; }
    void setOptions(const QList<quint64> &options);
    QList<quint64> options() const { return m_options; }
    void setHeader(const QString &text);
    void setEnableButtonTitle(const QString &title);
    void setNotifyButtonTitle(const QString &title);
    void setInfo(const QString &text);

    QCheckBox *enableButton() const { return m_enable; }
    QCheckBox *notifyButton() const { return m_notify; }
    QComboBox *optionsButton() const { return m_options_; }
    QLabel *infoLabel() const { return m_info; }

private:
    void handleEnabled(bool enabled);
    void selectStoredThreshold();
    void optionSelected(int index);

    QString m_key;
    QList<quint64> m_options;
    QCheckBox *m_enable;
    QCheckBox *m_notify;
    QComboBox *m_options_;
    QLabel *m_header;
    QLabel *m_info;
};
