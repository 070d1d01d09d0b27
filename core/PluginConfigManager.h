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
    enum class Kind { configFileNotFound, invalidConfigFormat, pluginNotFound };

    static PluginConfigError configFileNotFound(QString url);
    static PluginConfigError invalidConfigFormat(QString detail);
    static PluginConfigError pluginNotFound(QString pluginKey);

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

// Reads and flips the plugin switches in Codex's config.toml and Claude Code's settings.json. Holds only the two
// file locations; every call reads the file afresh. Writes are atomic and touch as little as the format allows:
// one line of the TOML file; the JSON object is rewritten whole but keeps its content apart from the switch.
class PluginConfigManager {
public:
    // <home>/.codex/config.toml and <home>/.claude/settings.json.
    explicit PluginConfigManager(const QString& homeDirectory);
    PluginConfigManager(QString codexConfigURL, QString claudeSettingsURL);

    const QString& codexConfigURL() const { return m_codexConfigURL; }
    const QString& claudeSettingsURL() const { return m_claudeSettingsURL; }

    // Codex items, then Claude Code items, each group sorted by display name. Never throws: a provider whose
    // file cannot be read contributes nothing.
    QList<PluginItem> loadAllPlugins() const;
    // Sorted by display name (stable). A missing file is an empty list; read or UTF-8 errors are thrown.
    QList<PluginItem> loadCodexPlugins() const;
    // Sorted by display name. A missing file is an empty list; read and JSON errors are thrown as are
    // PluginConfigError::invalidConfigFormat for a top level that is not an object.
    QList<PluginItem> loadClaudePlugins() const;

    // Dispatches on the item's provider with its key; nothing else of the item is used.
    void setPluginEnabled(const PluginItem& item, bool enabled) const;
    // Throws configFileNotFound, pluginNotFound (file untouched), read and write errors.
    void setCodexPluginEnabled(const QString& pluginKey, bool enabled) const;
    // Adds the member when absent. Throws configFileNotFound, invalidConfigFormat, read, JSON and write errors.
    void setClaudePluginEnabled(const QString& pluginKey, bool enabled) const;

    // The plugin key named by a header line such as [plugins."notes@market"], or nothing. Surrounding spaces and
    // tabs of the line are ignored.
    static std::optional<QString> parseCodexPluginSectionHeader(QStringView line);
    // The value of a line "enabled = true|false" (a trailing "# comment" allowed), or nothing.
    static std::optional<bool> parseEnabledAssignment(QStringView line);

    friend bool operator==(const PluginConfigManager&, const PluginConfigManager&) = default;

private:
    QString m_codexConfigURL;
    QString m_claudeSettingsURL;
};
