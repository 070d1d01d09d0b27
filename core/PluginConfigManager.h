#pragma once

#include "CorvalaError.h"

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringView>

#include <optional>

// The two agents whose official plugins Corvala switches on and off, in their listing order.
enum class PluginProvider { codex, claude };

// "codex" / "claude": the raw value, also the provider's id and the prefix of every item id.
QString pluginProviderRawValue(PluginProvider provider);
// "Codex" / "Claude Code".
QString pluginProviderDisplayName(PluginProvider provider);
// The provider's configuration file relative to the home directory (".codex/config.toml", ".claude/settings.json").
QString pluginProviderConfigRelativePath(PluginProvider provider);
// Any text other than a raw value gives no provider.
std::optional<PluginProvider> pluginProviderFromRawValue(QStringView rawValue);
QList<PluginProvider> allPluginProviders();

size_t qHash(PluginProvider provider, size_t seed = 0) noexcept;

// One plugin switch as read from a provider's configuration file.
struct PluginItem {
    QString id; // raw value of the provider + ":" + pluginKey
    PluginProvider provider = PluginProvider::codex;
    QString pluginKey; // exactly as written in the file, conventionally "name@marketplace"
    QString displayName;
    std::optional<QString> marketplace;
    bool isEnabled = false;
    QString configURL; // absolute path of the file the item came from and is written back to

    PluginItem() = default;
    // Derives `id`, `displayName` and `marketplace` from the key: leading "@"s are skipped, the next "@" splits
    // the key in two; an empty second piece means no marketplace, a key of only "@"s is its own display name.
    PluginItem(PluginProvider provider, QString pluginKey, bool isEnabled, QString configURL);

    friend bool operator==(const PluginItem&, const PluginItem&) = default;
};

size_t qHash(const PluginItem& item, size_t seed = 0) noexcept;

Q_DECLARE_METATYPE(PluginItem)

// Failures of reading or switching plugins that are not plain file-system or JSON errors.
class PluginConfigError final : public CorvalaError {
public:
    enum class Kind { configFileNotFound, invalidConfigFormat, pluginNotFound, uneditableConfig };

    static PluginConfigError configFileNotFound(QString url);
    static PluginConfigError invalidConfigFormat(QString detail);
    static PluginConfigError pluginNotFound(QString pluginKey);
    // The file is valid but the switch is written in a form a minimal edit cannot change (dotted keys, inline
    // tables, a table-valued `enabled`), or the edit would have changed more than the switch.
    static PluginConfigError uneditableConfig(QString detail);

    Kind kind() const { return m_kind; }
    // The file path, the detail text or the plugin key, depending on the kind.
    const QString& payload() const { return m_payload; }
    QString description() const override;

private:
    PluginConfigError(Kind kind, QString payload)
        : m_kind(kind)
        , m_payload(std::move(payload)) {}

    Kind m_kind;
    QString m_payload;
};

// Why one provider's plugins are missing from a listing: its file could not be read or parsed.
struct PluginLoadProblem {
    PluginProvider provider = PluginProvider::codex;
    QString message; // the error's description, naming the file

    friend bool operator==(const PluginLoadProblem&, const PluginLoadProblem&) = default;
};

// Reads and flips the plugin switches in Codex's config.toml and Claude Code's settings.json. Holds only the two
// file locations; every call reads the file afresh. Both files are parsed for real (TOML 1.0, strict JSON with a
// nesting limit) and a malformed one is reported, never written. Writes are atomic and minimal: one statement of
// the TOML file is replaced or one line added; in the JSON file only the switch's value is replaced or one member
// added, so every other byte, number text and member order stays. An edit the line rule cannot make safely is
// refused with `uneditableConfig`, and every edit is read back before it is written.
class PluginConfigManager {
public:
    // <home>/.codex/config.toml and <home>/.claude/settings.json.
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
