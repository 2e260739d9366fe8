/*
 * Holds a periodic row's selection and display state, announcing selection changes.
 */
#include "Classes/Plugins/Maintenance/OPXPeriodicUIObject.h"

OPXPeriodicUIObject::OPXPeriodicUIObject(QObject *parent) : QObject(parent) {}

void OPXPeriodicUIObject::setSelectionState(qint64 state)
{
    // Setting the same state again emits nothing, which keeps two-way connections from looping.
    if (m_selectionState == state)
        return;
    m_selectionState = state;
    emit selectionStateChanged(state);
}

OPXPeriodicUIObject *OPXPeriodicUIObject::copy(QObject *parent) const
{
    // Fields are assigned directly, so no signal fires; connections are not copied.
    auto *row = new OPXPeriodicUIObject(parent);
    row->m_selectionState = m_selectionState;
    row->m_periodicName = m_periodicName;
    row->m_periodicImage = m_periodicImage;
    row->m_daemonInErrorState = m_daemonInErrorState;
    row->m_daemonErrorSateImage = m_daemonErrorSateImage;
    return row;
}
