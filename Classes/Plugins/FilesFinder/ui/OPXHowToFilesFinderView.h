#pragma once
// The white "How it works" panel of a built-in preset: its description, the
// heading and the numbered steps (a table over an
// OPXFilesFinderHowToDataSource drawn by OPXHowToCell; nothing selectable).
// The tool fills it. Main thread.

#include "core/ui/Controls/OPXWhiteView.h"

class OPXFilesFinderHowToDataSource;
class QLabel;
class QListView;

class OPXHowToFilesFinderView : public OPXWhiteView {
    Q_OBJECT
public:
    explicit OPXHowToFilesFinderView(QWidget *parent = nullptr);

    QLabel *filterDescriptionLabel() const { return m_filterDescriptionLabel; }
    QLabel *howItWorksLabel() const { return m_howItWorksLabel; }
    QListView *howToStepsTableView() const { return m_howToStepsTableView; }
    OPXFilesFinderHowToDataSource *howToDataSource() const { return m_dataSource; }

private:
    QLabel *m_filterDescriptionLabel = nullptr;
    QLabel *m_howItWorksLabel = nullptr;
    QListView *m_howToStepsTableView = nullptr;
    OPXFilesFinderHowToDataSource *m_dataSource = nullptr;
};
