#pragma once

#include "core/base/CorvalaError.h"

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
