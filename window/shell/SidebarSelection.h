#pragma once

#include <QHash>
#include <QMetaType>
#include <QString>

// What the sidebar has selected. `group` carries a group name and `project` a project id; the other kinds carry
// nothing, and their payload stays empty so that equality and hashing can simply compare both members.
struct SidebarSelection {
    // The order is part of the hash: keep it.
    enum class Kind { all, registry, group, project, plugins, gitStatus, environment };

    Kind kind = Kind::all;
    QString payload;

    static SidebarSelection all() { return {Kind::all, {}}; }
    static SidebarSelection registry() { return {Kind::registry, {}}; }
    static SidebarSelection group(QString name) { return {Kind::group, std::move(name)}; }
    static SidebarSelection project(QString id) { return {Kind::project, std::move(id)}; }
    static SidebarSelection plugins() { return {Kind::plugins, {}}; }
    static SidebarSelection gitStatus() { return {Kind::gitStatus, {}}; }
    static SidebarSelection environment() { return {Kind::environment, {}}; }

    bool isGroup() const { return kind == Kind::group; }
    bool isProject() const { return kind == Kind::project; }
    // The group name or project id; empty for the other kinds.
    const QString& groupName() const { return payload; }
    const QString& projectID() const { return payload; }

    friend bool operator==(const SidebarSelection&, const SidebarSelection&) = default;
};

inline size_t qHash(const SidebarSelection& selection, size_t seed = 0) noexcept {
    return qHashMulti(seed, static_cast<int>(selection.kind), selection.payload);
}

Q_DECLARE_METATYPE(SidebarSelection)
