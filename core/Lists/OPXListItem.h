#pragma once
// What a list controller asks of its rows. Each query uses only the accessors
// it needs (paths for the path queries, the check mark for the check queries,
// the size for the sums and the size pass), so rows that are not files can
// answer the defaults for the rest. Rows are shared between the controller
// and whoever shows them; they live on the main thread.

#include <QString>

class OPXListItem {
public:
    virtual ~OPXListItem() = default;

    virtual QString path() const { return {}; }
    virtual bool isChecked() const { return false; }
    virtual void setChecked(bool checked) { Q_UNUSED(checked); }
    // Bytes; 0 means not measured yet.
    virtual quint64 size() const { return 0; }
    virtual void setSize(quint64 size) { Q_UNUSED(size); }
};
