#pragma once
// The General pane of the preferences window: the status-menu helper switch,
// the Dock-bounce request when scans end (until clicked or once; after every
// scan or after the last one), the backup retention in days and the
// analytics opt-out (built but not offered: its block stays hidden).
//
// The settings belong to OPXGeneralPreferencesStorage; the pane shows them and
// writes every change at once through OPXGeneralPreferencesPaneModel.
// Plug it into the window with
//   window->setPaneView("PreferencesGeneral", new QVGeneralPreferencesController);
// or, over a model made (and its registration run) at start-up, with the
// constructor that takes the model: the application's window does so.
// Main thread.

#include <QWidget>
#include <memory>

class OPXGeneralPreferencesPaneModel;
class QButtonGroup;
class QCheckBox;
class QFrame;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QRadioButton;

class QVGeneralPreferencesController : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPaneHeight = 202;

    // Over the shared preferences controller's settings and the standard
    // defaults; registers the status-menu helper again when its switch is on.
    explicit QVGeneralPreferencesController(QWidget *parent = nullptr);
    // Over a given model (not owned; it must outlive the pane). Registers nothing.
    explicit QVGeneralPreferencesController(OPXGeneralPreferencesPaneModel &model, bool runsFromDiskImage,
                                            QWidget *parent = nullptr);
    ~QVGeneralPreferencesController() override;

    QCheckBox *enableMenuAppButton() const { return m_enableMenuAppButton; }
    QCheckBox *requestsUserAttentionButton() const { return m_requestsUserAttentionButton; }
    QCheckBox *requestUserAttentionTypeButton() const { return m_requestUserAttentionTypeButton; }
    QRadioButton *matrixRow(int row) const;
    QLineEdit *daysTextField() const { return m_daysTextField; }
    QLabel *backupLabelA() const { return m_backupLabelA; }
    QLabel *backupLabelB() const { return m_backupLabelB; }
    QCheckBox *trackingButton() const { return m_trackingButton; }

    // Whether the days field stands before label A (Traditional Chinese).
    static bool daysFieldFirst(const QString &firstPreferredLanguage);

    // Shows the stored values again.
    void setUp();

private:
    void build(bool runsFromDiskImage);
    void update();
    void layoutRetentionLine();
    void daysEdited();

    std::unique_ptr<OPXGeneralPreferencesPaneModel> m_ownedModel;
    OPXGeneralPreferencesPaneModel *m_model;
    QCheckBox *m_enableMenuAppButton = nullptr;
    QCheckBox *m_requestsUserAttentionButton = nullptr;
    QCheckBox *m_requestUserAttentionTypeButton = nullptr;
    QButtonGroup *m_matrix = nullptr;
    QLineEdit *m_daysTextField = nullptr;
    QLabel *m_backupLabelA = nullptr;
    QLabel *m_backupLabelB = nullptr;
    QHBoxLayout *m_retentionLine = nullptr;
    QFrame *m_divider = nullptr;
    QCheckBox *m_trackingButton = nullptr;
    QLabel *m_trackingLabelTop = nullptr;
    QLabel *m_trackingLabelBottom = nullptr;
};
