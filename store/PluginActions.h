#pragma once

#include "core/config/PluginItem.h"

class SkillsStore;

// The plugin switches in the agents' configuration files.
class PluginActions {
public:
    explicit PluginActions(SkillsStore& store)
        : m_store(store) {}

    // Writes the switch, then reads the plugins again, also after a failure, so the switch shows the file.
    void setPluginEnabled(bool enabled, const PluginItem& plugin);
    void togglePlugin(const PluginItem& plugin);

private:
    SkillsStore& m_store;
};
