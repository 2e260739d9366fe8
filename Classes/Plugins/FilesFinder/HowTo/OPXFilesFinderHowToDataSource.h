#pragma once
// The steps table of the how-to panel: one row per step text, each row's
// value an OPXHowToStep (Qt::DisplayRole gives the text, StepRole the step),
// 70 points high, nothing selectable. Main thread.

#include "Classes/Plugins/FilesFinder/HowTo/OPXHowToStep.h"

#include <QAbstractListModel>
#include <QStringList>

#include <optional>

class OPXFilesFinderHowToDataSource : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 70;
    enum Roles { StepRole = Qt::UserRole + 1 };

    using QAbstractListModel::QAbstractListModel;

    QStringList localizedSteps() const { return m_steps; }
    // Resets the model.
    void setLocalizedSteps(const QStringList &steps);

    // The step of a row; none for a row outside the list.
    std::optional<OPXHowToStep> stepForRow(int row) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    QStringList m_steps;
};
