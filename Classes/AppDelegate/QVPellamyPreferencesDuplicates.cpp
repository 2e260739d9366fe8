// The Duplicates half of the shared settings facade. The facade lives in
// core and knows its panes only as OPXPreferencesPane; what the Duplicates
// pane is, and the record its search reads, are the Duplicates tool's, so
// they are answered here, on the application's side.

#include "Classes/Plugins/Duplicates/QVDuplicatesPreferencesController.h"
#include "core/Preferences/QVPellamyPreferencesController.h"

QVDuplicatesPreferencesController *QVPellamyPreferencesController::duplicatesPreferencesController() const
{
    return dynamic_cast<QVDuplicatesPreferencesController *>(pane(Pane::Duplicates));
}

std::shared_ptr<QVDuplicatesPreferencesData> QVPellamyPreferencesController::duplicatesPreferencesData() const
{
    if (QVDuplicatesPreferencesController *controller = duplicatesPreferencesController())
        return controller->duplicatesPreferencesData();
    auto record = std::make_shared<QVDuplicatesPreferencesData>();
    record->setMinFileSizeInBytes(1000);
    return record;
}
