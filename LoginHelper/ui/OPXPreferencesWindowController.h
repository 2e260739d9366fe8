#pragma once
// The helper's preferences window, laid out in code: three monitor panes
// (disk, Trash, Downloads), the header "System monitors:" and the processor
// and memory boxes, which follow their keys also when changed elsewhere.
// Closing it does not quit the helper. Main thread.

#include <QMainWindow>
#include <QValidator>

class QCheckBox;
class QLabel;
class OPXMonitorPreferencesView;

// A threshold typed as digits: empty yes, "0" no, otherwise digits only.
class OPXThresholdFromatter : public QValidator {
    Q_OBJECT
public:
    using QValidator::QValidator;
    static bool isPartialStringValid(const QString &text);
    State validate(QString &input, int &position) const override;
};

class OPXPreferencesWindowController : public QMainWindow {
    Q_OBJECT
public:
    explicit OPXPreferencesWindowController(QWidget *parent = nullptr);
    ~OPXPreferencesWindowController() override;

    OPXMonitorPreferencesView *diskMonitorView() const { return m_disk; }
    OPXMonitorPreferencesView *trashMonitorView() const { return m_trash; }
    OPXMonitorPreferencesView *downloadsMonitorView() const { return m_downloads; }
    QCheckBox *processorMonitorButton() const { return m_processor; }
    QCheckBox *memoryMonitorButton() const { return m_memory; }

private:
    OPXMonitorPreferencesView *m_disk;
    OPXMonitorPreferencesView *m_trash;
    OPXMonitorPreferencesView *m_downloads;
    QLabel *m_header;
    QCheckBox *m_processor;
    QCheckBox *m_memory;
};
