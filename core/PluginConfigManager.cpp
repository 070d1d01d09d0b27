#include "PluginConfigManager.h"

#include "Collation.h"
#include "FileSystem.h"

#include <QStringDecoder>

#include <nlohmann/json.hpp>

#include <cerrno>

using Json = nlohmann::json;

QString pluginProviderRawValue(PluginProvider provider) {
    switch (provider) {
    case PluginProvider::codex:
        return QStringLiteral("codex");
    case PluginProvider::claude:
        return QStringLiteral("claude");
    }
    Q_UNREACHABLE();
    return {};
}

QString pluginProviderDisplayName(PluginProvider provider) {
    switch (provider) {
    case PluginProvider::codex:
        return QStringLiteral("Codex");
    case PluginProvider::claude:
        return QStringLiteral("Claude Code");
    }
    Q_UNREACHABLE();
    return {};
}

QString pluginProviderConfigRelativePath(PluginProvider provider) {
    switch (provider) {
    case PluginProvider::codex:
        return QStringLiteral(".codex/config.toml");
    case PluginProvider::claude:
        return QStringLiteral(".claude/settings.json");
    }
    Q_UNREACHABLE();
    return {};
}

std::optional<PluginProvider> pluginProviderFromRawValue(QStringView rawValue) {
    for (const PluginProvider provider : allPluginProviders()) {
        if (rawValue == pluginProviderRawValue(provider))
            return provider;
    }
    return std::nullopt;
}

QList<PluginProvider> allPluginProviders() {
    return {PluginProvider::codex, PluginProvider::claude};
}

size_t qHash(PluginProvider provider, size_t seed) noexcept {
    return qHash(static_cast<int>(provider), seed);
}

PluginItem::PluginItem(PluginProvider provider, QString pluginKey, bool isEnabled, QString configURL)
    : id(pluginProviderRawValue(provider) + QLatin1Char(':') + pluginKey)
    , provider(provider)
    , pluginKey(std::move(pluginKey))
    , isEnabled(isEnabled)
    , configURL(std::move(configURL)) {
    const QString& key = this->pluginKey;
    qsizetype start = 0;
    while (start < key.size() && key.at(start) == QLatin1Char('@'))
        ++start;
    if (start == key.size()) {
        displayName = key;
        return;
    }
    const qsizetype separator = key.indexOf(QLatin1Char('@'), start);
    if (separator < 0) {
        displayName = key.mid(start);
        return;
    }
    displayName = key.mid(start, separator - start);
    QString rest = key.mid(separator + 1);
    if (!rest.isEmpty())
        marketplace = std::move(rest);
}

size_t qHash(const PluginItem& item, size_t seed) noexcept {
    return qHashMulti(seed, item.id, item.provider, item.pluginKey, item.displayName, item.marketplace.has_value(),
                      item.marketplace.value_or(QString()), item.isEnabled, item.configURL);
}

PluginConfigError PluginConfigError::configFileNotFound(QString url) {
    return PluginConfigError(Kind::configFileNotFound, std::move(url));
}

PluginConfigError PluginConfigError::invalidConfigFormat(QString detail) {
    return PluginConfigError(Kind::invalidConfigFormat, std::move(detail));
}

PluginConfigError PluginConfigError::pluginNotFound(QString pluginKey) {
    return PluginConfigError(Kind::pluginNotFound, std::move(pluginKey));
}

QString PluginConfigError::description() const {
    switch (m_kind) {
    case Kind::configFileNotFound:
        return QStringLiteral("未找到插件配置文件：") + m_payload;
    case Kind::invalidConfigFormat:
        return QStringLiteral("插件配置文件格式异常：") + m_payload;
    case Kind::pluginNotFound:
        return QStringLiteral("未在配置文件中找到插件项：") + m_payload;
    }
    Q_UNREACHABLE();
    return {};
}

namespace {

// TOML lines are trimmed of spaces and tabs only: a stray carriage return is content, not white space.
QStringView trimmedLine(QStringView line) {
    qsizetype begin = 0;
    qsizetype end = line.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (begin < end && blank(line.at(begin)))
        ++begin;
    while (end > begin && blank(line.at(end - 1)))
        --end;
    return line.sliced(begin, end - begin);
}

bool isHeaderLine(QStringView trimmed) {
    return trimmed.startsWith(QLatin1Char('[')) && trimmed.endsWith(QLatin1Char(']'));
}

bool isBlankOrComment(QStringView trimmed) {
    return trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#'));
}

// Any assignment to the key `enabled`, whatever its value. The writer replaces such a line even when its value
// is not a boolean, because adding a second `enabled` beside it would make the file invalid TOML.
bool assignsEnabledKey(QStringView trimmed) {
    const qsizetype equals = trimmed.indexOf(QLatin1Char('='));
    return equals >= 0 && trimmedLine(trimmed.first(equals)) == QLatin1String("enabled");
}

const QByteArray utf8ByteOrderMark("\xEF\xBB\xBF");

// The decoded text of a Codex file; a leading byte-order mark is kept aside so the writer can put it back.
struct CodexText {
    QByteArray byteOrderMark;
    QString text;
};

CodexText readCodexText(const QString& path) {
    QByteArray bytes = FileSystem::readFile(path);
    CodexText result;
    if (bytes.startsWith(utf8ByteOrderMark)) {
        result.byteOrderMark = utf8ByteOrderMark;
        bytes.remove(0, utf8ByteOrderMark.size());
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    result.text = decoder.decode(bytes);
    if (decoder.hasError())
        throw FileSystemError(path, EILSEQ);
    return result;
}

// Lines split at line feeds, with the carriage return of each CRLF pair dropped; views into `text`.
QList<QStringView> splitLines(const QString& text) {
    QList<QStringView> lines;
    const QStringView all(text);
    qsizetype start = 0;
    while (true) {
        const qsizetype feed = all.indexOf(QLatin1Char('\n'), start);
        QStringView line = all.sliced(start, (feed < 0 ? all.size() : feed) - start);
        if (feed >= 0 && line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        lines.append(line);
        if (feed < 0)
            break;
        start = feed + 1;
    }
    return lines;
}

Json readSettingsObject(const QString& path) {
    const QByteArray bytes = FileSystem::readFile(path);
    Json root;
    try {
        root = Json::parse(bytes.constBegin(), bytes.constEnd());
    } catch (const Json::exception& error) {
        throw PlatformError(QString::fromUtf8(error.what()));
    }
    if (!root.is_object())
        throw PluginConfigError::invalidConfigFormat(QStringLiteral("settings.json 根节点不是 JSON 对象"));
    return root;
}

const std::string enabledPluginsMember = "enabledPlugins";

} // namespace

PluginConfigManager::PluginConfigManager(const QString& homeDirectory)
    : m_codexConfigURL(
          FileSystem::appendingPath(homeDirectory, pluginProviderConfigRelativePath(PluginProvider::codex)))
    , m_claudeSettingsURL(
          FileSystem::appendingPath(homeDirectory, pluginProviderConfigRelativePath(PluginProvider::claude))) {}

PluginConfigManager::PluginConfigManager(QString codexConfigURL, QString claudeSettingsURL)
    : m_codexConfigURL(FileSystem::standardizedPath(codexConfigURL))
    , m_claudeSettingsURL(FileSystem::standardizedPath(claudeSettingsURL)) {}

QList<PluginItem> PluginConfigManager::loadAllPlugins() const {
    QList<PluginItem> items;
    try {
        items = loadCodexPlugins();
    } catch (const std::exception&) {
        // One unreadable file must not hide the other provider's plugins; the switch reports the error.
    }
    try {
        items += loadClaudePlugins();
    } catch (const std::exception&) {
    }
    return items;
}

QList<PluginItem> PluginConfigManager::loadCodexPlugins() const {
    if (!FileSystem::exists(m_codexConfigURL))
        return {};
    const CodexText file = readCodexText(m_codexConfigURL);

    QList<PluginItem> items;
    std::optional<QString> currentKey;
    std::optional<bool> currentSwitch;
    auto emitCurrent = [&] {
        if (currentKey)
            items.append(
                PluginItem(PluginProvider::codex, *currentKey, currentSwitch.value_or(false), m_codexConfigURL));
    };
    for (const QStringView line : splitLines(file.text)) {
        const QStringView trimmed = trimmedLine(line);
        if (isHeaderLine(trimmed)) {
            emitCurrent();
            currentKey = parseCodexPluginSectionHeader(trimmed);
            currentSwitch.reset();
        } else if (currentKey && !isBlankOrComment(trimmed)) {
            if (const auto value = parseEnabledAssignment(trimmed))
                currentSwitch = value;
        }
    }
    emitCurrent();

    Collation::stableSortBy(items, [](const PluginItem& item) -> const QString& { return item.displayName; });
    return items;
}

QList<PluginItem> PluginConfigManager::loadClaudePlugins() const {
    if (!FileSystem::exists(m_claudeSettingsURL))
        return {};
    const Json root = readSettingsObject(m_claudeSettingsURL);
    const auto plugins = root.find(enabledPluginsMember);
    if (plugins == root.end() || !plugins->is_object())
        return {};

    QList<PluginItem> items;
    for (const auto& [key, value] : plugins->items()) {
        if (value.is_boolean())
            items.append(PluginItem(PluginProvider::claude, QString::fromStdString(key), value.get<bool>(),
                                    m_claudeSettingsURL));
    }
    Collation::stableSortBy(items, [](const PluginItem& item) -> const QString& { return item.displayName; });
    return items;
}

void PluginConfigManager::setPluginEnabled(const PluginItem& item, bool enabled) const {
    switch (item.provider) {
    case PluginProvider::codex:
        setCodexPluginEnabled(item.pluginKey, enabled);
        return;
    case PluginProvider::claude:
        setClaudePluginEnabled(item.pluginKey, enabled);
        return;
    }
}

void PluginConfigManager::setCodexPluginEnabled(const QString& pluginKey, bool enabled) const {
    if (!FileSystem::exists(m_codexConfigURL))
        throw PluginConfigError::configFileNotFound(m_codexConfigURL);
    const CodexText file = readCodexText(m_codexConfigURL);
    const QString lineEnding =
        file.text.contains(QLatin1String("\r\n")) ? QStringLiteral("\r\n") : QStringLiteral("\n");
    const QList<QStringView> lines = splitLines(file.text);
    const QString newLine = enabled ? QStringLiteral("enabled = true") : QStringLiteral("enabled = false");

    bool insideTarget = false;
    bool found = false;
    qsizetype insertAfter = -1; // index of the line the new one follows
    qsizetype replaced = -1;    // index of the line the new one replaces
    for (qsizetype index = 0; index < lines.size(); ++index) {
        const QStringView trimmed = trimmedLine(lines.at(index));
        if (isHeaderLine(trimmed)) {
            if (insideTarget)
                break; // the section ended without an `enabled` line
            const auto key = parseCodexPluginSectionHeader(trimmed);
            insideTarget = key && *key == pluginKey;
            if (insideTarget) {
                found = true;
                insertAfter = index;
            }
        } else if (insideTarget && !isBlankOrComment(trimmed)) {
            if (assignsEnabledKey(trimmed)) {
                replaced = index;
                break;
            }
            insertAfter = index;
        }
    }
    if (!found)
        throw PluginConfigError::pluginNotFound(pluginKey);

    QString text;
    text.reserve(file.text.size() + newLine.size() + 2 * lineEnding.size());
    for (qsizetype index = 0; index < lines.size(); ++index) {
        if (index > 0)
            text += lineEnding;
        text += index == replaced ? QStringView(newLine) : lines.at(index);
        if (index == insertAfter && replaced < 0)
            text += lineEnding + newLine;
    }
    FileSystem::writeFileAtomically(m_codexConfigURL, file.byteOrderMark + text.toUtf8());
}

void PluginConfigManager::setClaudePluginEnabled(const QString& pluginKey, bool enabled) const {
    if (!FileSystem::exists(m_claudeSettingsURL))
        throw PluginConfigError::configFileNotFound(m_claudeSettingsURL);
    Json root = readSettingsObject(m_claudeSettingsURL);
    Json& plugins = root[enabledPluginsMember];
    if (!plugins.is_object())
        plugins = Json::object();
    plugins[pluginKey.toStdString()] = enabled;

    std::string serialized;
    try {
        // nlohmann keeps object members in a sorted map, so every object comes out ordered by name; integers
        // stay exact and floats keep their fraction ("1.0" stays "1.0").
        serialized = root.dump(2, ' ', false, Json::error_handler_t::strict);
    } catch (const Json::exception& error) {
        throw PlatformError(QString::fromUtf8(error.what()));
    }
    serialized += '\n';
    FileSystem::writeFileAtomically(m_claudeSettingsURL,
                                    QByteArray(serialized.data(), static_cast<qsizetype>(serialized.size())));
}

std::optional<QString> PluginConfigManager::parseCodexPluginSectionHeader(QStringView line) {
    const QStringView trimmed = trimmedLine(line);
    if (!isHeaderLine(trimmed) || trimmed.size() < 2)
        return std::nullopt;
    const QStringView inner = trimmedLine(trimmed.sliced(1, trimmed.size() - 2));
    const QLatin1String prefix("plugins.");
    if (!inner.startsWith(prefix))
        return std::nullopt;
    QStringView key = trimmedLine(inner.sliced(prefix.size()));
    for (const QChar quote : {QLatin1Char('"'), QLatin1Char('\'')}) {
        if (key.startsWith(quote) && key.endsWith(quote)) {
            // A lone quote is both the opening and the closing one: nothing is left of it.
            key = key.size() >= 2 ? key.sliced(1, key.size() - 2) : QStringView();
            break;
        }
    }
    if (key.isEmpty())
        return std::nullopt;
    return key.toString();
}

std::optional<bool> PluginConfigManager::parseEnabledAssignment(QStringView line) {
    const QStringView trimmed = trimmedLine(line);
    if (!assignsEnabledKey(trimmed))
        return std::nullopt;
    QStringView value = trimmedLine(trimmed.sliced(trimmed.indexOf(QLatin1Char('=')) + 1));
    const qsizetype comment = value.indexOf(QLatin1Char('#'));
    if (comment >= 0)
        value = trimmedLine(value.first(comment));
    if (value == QLatin1String("true"))
        return true;
    if (value == QLatin1String("false"))
        return false;
    return std::nullopt;
}
