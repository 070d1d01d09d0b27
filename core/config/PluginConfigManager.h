#pragma once

#include "core/base/CorvalaError.h"
#include "core/config/PluginItem.h"

struct AgentHomes;

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringView>

#include <optional>

// Reads and flips the plugin switches in Codex's config.toml and Claude Code's settings.json. Holds only the two
// file locations; every call reads the file afresh. Both files are parsed for real (TOML 1.0, strict JSON with a
// nesting limit) and a malformed one is reported, never written. Writes are atomic and minimal: one statement of
// the TOML file is replaced or one line added; in the JSON file only the switch's value is replaced or one member
// added, so every other byte, number text and member order stays. An edit the line rule cannot make safely is
// refused with `uneditableConfig`, and every edit is read back before it is written.
class PluginConfigManager {
public:
    // The files where the agents keep them: config.toml in Codex's home, settings.json in Claude Code's config
    // folder, as `homes` resolved them (CODEX_HOME, CLAUDE_CONFIG_DIR).
    explicit PluginConfigManager(const AgentHomes& homes);
    // The same for a home where neither agent's variable is set.
    explicit PluginConfigManager(const QString& homeDirectory);
    PluginConfigManager(QString codexConfigURL, QString claudeSettingsURL);

    const QString& codexConfigURL() const { return m_codexConfigURL; }
    const QString& claudeSettingsURL() const { return m_claudeSettingsURL; }

    // Codex items, then Claude Code items, each group sorted by display name. Never throws: a provider whose
    // file cannot be read contributes nothing, and its error goes to `problems` when given.
    QList<PluginItem> loadAllPlugins(QList<PluginLoadProblem>* problems = nullptr) const;
    // The tables under `plugins` as a TOML reader sees them, sorted by display name (stable). A missing file is
    // an empty list; read and UTF-8 errors are thrown, and invalidConfigFormat for a file that is not TOML.
    QList<PluginItem> loadCodexPlugins() const;
    // Sorted by display name. A missing file is an empty list; read and UTF-8 errors are thrown, and
    // invalidConfigFormat for a file that is not JSON (comments, trailing commas, too deep) or not an object.
    QList<PluginItem> loadClaudePlugins() const;

    // Dispatches on the item's provider with its key; nothing else of the item is used.
    void setPluginEnabled(const PluginItem& item, bool enabled) const;
    // Throws configFileNotFound, invalidConfigFormat, pluginNotFound, uneditableConfig (file untouched), read and
    // write errors.
    void setCodexPluginEnabled(const QString& pluginKey, bool enabled) const;
    // Adds the member when absent. Throws configFileNotFound, invalidConfigFormat, uneditableConfig, read and
    // write errors.
    void setClaudePluginEnabled(const QString& pluginKey, bool enabled) const;

    // The check every Codex edit passes before it is written: `edited` must read as `original` with only the
    // plugin's switch set to `enabled` (comments and layout aside). Throws uneditableConfig otherwise, and
    // invalidConfigFormat when `original` is not TOML. Public so that a test can hand it an edit the line rule
    // would never make.
    static void verifyCodexEdit(QStringView original, QStringView edited, const QString& pluginKey, bool enabled,
                                const QString& path);

    // The plugin key named by a header line such as [plugins."notes@market"] # note, or nothing. Keys are read
    // as TOML reads them: quoted or bare, with escapes; [plugins.a.b] names a table inside plugin a, not a plugin.
    static std::optional<QString> parseCodexPluginSectionHeader(QStringView line);
    // The value of a line assigning true or false to the key `enabled`, bare or quoted, or nothing.
    static std::optional<bool> parseEnabledAssignment(QStringView line);

    friend bool operator==(const PluginConfigManager&, const PluginConfigManager&) = default;

private:
    QString m_codexConfigURL;
    QString m_claudeSettingsURL;
};
