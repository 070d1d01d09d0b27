#pragma once

#include "core/links/SymlinkStatus.h"

#include <QList>
#include <QString>

#include <utility>

// One skill's link statuses by agent target id. A skill has one status per enabled agent, a handful, so a short
// list searched in order is both smaller and quicker than a hash table, which reserves room for dozens of
// entries; with thousands of skills that difference is megabytes.
class StatusRow {
public:
    using Entry = std::pair<QString, SymlinkStatus>;

    StatusRow() = default;

    void reserve(qsizetype size) { m_entries.reserve(size); }

    // Replaces the status of a target already in the row.
    void insert(const QString& targetID, const SymlinkStatus& status);

    const SymlinkStatus* find(const QString& targetID) const;
    bool contains(const QString& targetID) const { return find(targetID) != nullptr; }
    // notLinked for a target that is not in the row.
    SymlinkStatus value(const QString& targetID) const;

    qsizetype size() const { return m_entries.size(); }
    bool isEmpty() const { return m_entries.isEmpty(); }
    QList<Entry>::const_iterator begin() const { return m_entries.cbegin(); }
    QList<Entry>::const_iterator end() const { return m_entries.cend(); }

    // Like two maps: the same targets with the same statuses, in any order.
    friend bool operator==(const StatusRow& one, const StatusRow& other);

private:
    QList<Entry> m_entries;
};
