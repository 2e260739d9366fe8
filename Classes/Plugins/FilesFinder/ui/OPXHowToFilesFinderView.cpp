/*
 * Builds a panel with a description on top, a bold heading and a list of steps below. The
 * constructor creates the labels, the data source and the list, joins the list to its model and
 * delegate, and stacks them in a layout. The description text is left empty and is set later
 * through its accessor.
 */
#include "Classes/Plugins/FilesFinder/ui/OPXHowToFilesFinderView.h"

#include "Classes/Plugins/FilesFinder/HowTo/OPXFilesFinderHowToDataSource.h"
#include "Classes/Plugins/FilesFinder/ui/OPXHowToCell.h"
#include "Platform/Foundation/StringTable.h"

#include <QLabel>
#include <QListView>
#include <QVBoxLayout>

OPXHowToFilesFinderView::OPXHowToFilesFinderView(QWidget *parent) : OPXWhiteView(parent)
{
    m_filterDescriptionLabel = new QLabel(this);
    m_filterDescriptionLabel->setWordWrap(true);
    m_howItWorksLabel = new QLabel(tw::localizedString(QStringLiteral("How it works")), this);
    QFont heading = m_howItWorksLabel->font();
    heading.setBold(true);
    m_howItWorksLabel->setFont(heading);

    m_dataSource = new OPXFilesFinderHowToDataSource(this);
    m_howToStepsTableView = new QListView(this);
    m_howToStepsTableView->setModel(m_dataSource);
    m_howToStepsTableView->setItemDelegate(new OPXHowToCell(m_howToStepsTableView));
    m_howToStepsTableView->setSelectionMode(QAbstractItemView::NoSelection);
    m_howToStepsTableView->setSpacing(0);
    // Lets the view measure one row and reuse that size, which holds because OPXHowToCell gives
    // every row the same height.
    m_howToStepsTableView->setUniformItemSizes(true);
    m_howToStepsTableView->setFrameShape(QFrame::NoFrame);
    m_howToStepsTableView->setEditTriggers(QAbstractItemView::NoEditTriggers);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->addWidget(m_filterDescriptionLabel);
    layout->addSpacing(12);
    layout->addWidget(m_howItWorksLabel);
    layout->addWidget(m_howToStepsTableView, 1);
}
