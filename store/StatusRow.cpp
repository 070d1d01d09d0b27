#include "store/StatusRow.h"

void StatusRow::insert(const QString& targetID, const SymlinkStatus& status) {
    for (Entry& entry : m_entries) {
        if (entry.first == targetID) {
            entry.second = status;
            return;
        }
    }
    m_entries.append(Entry(targetID, status));
}

const SymlinkStatus* StatusRow::find(const QString& targetID) const {
    for (const Entry& entry : m_entries) {
        if (entry.first == targetID)
            return &entry.second;
    }
    return nullptr;
}

SymlinkStatus StatusRow::value(const QString& targetID) const {
    const SymlinkStatus* status = find(targetID);
    return status ? *status : SymlinkStatus::notLinked();
}

bool operator==(const StatusRow& one, const StatusRow& other) {
    // Rows are built in the order of the agent targets, so equal rows are almost always equal entry by entry
    // (and a shared row is caught by the list's own identity check).
    if (one.m_entries == other.m_entries)
        return true;
    if (one.size() != other.size())
        return false;
    for (const StatusRow::Entry& entry : one.m_entries) {
        const SymlinkStatus* found = other.find(entry.first);
        if (!found || *found != entry.second)
            return false;
    }
    return true;
}
