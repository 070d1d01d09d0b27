#pragma once

#include <QString>

#include <algorithm>

// Locale-aware, case-insensitive ordering of user-visible names (groups, skills, plugins, projects).
namespace Collation {

// Negative, zero or positive like strcmp, in the user's current locale, ignoring case.
int compare(const QString& a, const QString& b);

inline bool ascending(const QString& a, const QString& b) {
    return compare(a, b) < 0;
}

// Stable sort by a key extracted from each element; equal keys keep their order.
template <typename Container, typename KeyFunction> void stableSortBy(Container& items, KeyFunction key) {
    std::stable_sort(items.begin(), items.end(),
                     [&](const auto& a, const auto& b) { return compare(key(a), key(b)) < 0; });
}

} // namespace Collation
