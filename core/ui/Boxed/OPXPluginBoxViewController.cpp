/*
 * Keeps one screen in a box and swaps it on request, hiding the old one at once but deleting it
 * later, when control is back in the event loop.
 */
#include "core/ui/Boxed/OPXPluginBoxViewController.h"

#include <QVBoxLayout>

OPXPluginBoxViewController::OPXPluginBoxViewController(QWidget *parent)
    : OPXPluginViewController(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_box = new QFrame(this);
    m_box->setObjectName(QStringLiteral("box"));
    m_box->setFrameShape(QFrame::NoFrame);
    auto *boxLayout = new QVBoxLayout(m_box);
    boxLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_box);
}

OPXPluginBoxViewController::~OPXPluginBoxViewController() = default;

void OPXPluginBoxViewController::showViewController(QWidget *controller)
{
    // Showing the current screen again must stop here, or it would be scheduled for deletion and
    // then put back.
    if (controller == m_content)
        return;
    if (QWidget *previous = m_content) {
        m_box->layout()->removeWidget(previous);
        previous->hide();
        previous->deleteLater();
    }
    m_content = controller;
    if (controller) {
        controller->setParent(m_box);
        m_box->layout()->addWidget(controller);
        controller->show();
    }
}
