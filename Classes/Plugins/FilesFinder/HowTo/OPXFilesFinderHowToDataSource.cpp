/*
 * Serves a list of step texts to a view; data() builds each step on demand through stepForRow(),
 * so only the texts are stored, and the index and last-step flag follow from the row.
 */
#include "Classes/Plugins/FilesFinder/HowTo/OPXFilesFinderHowToDataSource.h"

#include <QSize>

void OPXFilesFinderHowToDataSource::setLocalizedSteps(const QStringList &steps)
{
    beginResetModel();
    m_steps = steps;
    endResetModel();
}

std::optional<OPXHowToStep> OPXFilesFinderHowToDataSource::stepForRow(int row) const
{
    if (row < 0 || row >= m_steps.size())
        return std::nullopt;
    // With three steps, row 2 is the last, as 2 + 1 equals the size.
    return OPXHowToStep{quint64(row), m_steps.at(row), row + 1 == m_steps.size()};
}

int OPXFilesFinderHowToDataSource::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_steps.size());
}

QVariant OPXFilesFinderHowToDataSource::data(const QModelIndex &index, int role) const
{
    const std::optional<OPXHowToStep> step = stepForRow(index.row());
    if (!index.isValid() || !step)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return step->stepDescription;
    case Qt::SizeHintRole:
        // Only the height matters; width 0 makes no demand on the view.
        return QSize(0, kRowHeight);
    case StepRole:
        return QVariant::fromValue(*step);
    default:
        return {};
    }
}

Qt::ItemFlags OPXFilesFinderHowToDataSource::flags(const QModelIndex &index) const
{
    return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}
