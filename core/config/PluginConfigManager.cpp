#include "core/config/PluginConfigManager.h"

#include "core/agents/AgentReadPaths.h"
#include "core/base/Collation.h"
#include "core/fs/FileLock.h"
#include "core/fs/FileSystem.h"

#include "core/config/JsonSpanReader.h"
#include "core/config/TomlDocument.h"

#include <QCoreApplication>
#include <QHash>
#include <QMap>
#include <QStringDecoder>

#include <algorithm>
#include <functional>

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

PluginConfigError PluginConfigError::uneditableConfig(QString detail) {
    return PluginConfigError(Kind::uneditableConfig, std::move(detail));
}

QString PluginConfigError::description() const {
    switch (m_kind) {
    case Kind::configFileNotFound:
        return QCoreApplication::translate("PluginConfigError", "未找到插件配置文件：") + m_payload;
    case Kind::invalidConfigFormat:
        return QCoreApplication::translate("PluginConfigError", "插件配置文件格式异常：") + m_payload;
    case Kind::pluginNotFound:
        return QCoreApplication::translate("PluginConfigError", "未在配置文件中找到插件项：") + m_payload;
    case Kind::uneditableConfig:
        return QCoreApplication::translate("PluginConfigError", "无法安全地修改插件配置文件，文件未改动：") + m_payload;
    }
    Q_UNREACHABLE();
    return {};
}

namespace {

const QByteArray utf8ByteOrderMark("\xEF\xBB\xBF");
const QString notUtf8 = QStringLiteral("不是有效的 UTF-8 文本");

// The decoded text of a Codex file; a leading byte-order mark is kept aside so the writer can put it back.
struct CodexText {
    QByteArray byteOrderMark;
    QString text;
};

CodexText decodeCodexText(const QString& path, QByteArray bytes) {
    CodexText result;
    if (bytes.startsWith(utf8ByteOrderMark)) {
        result.byteOrderMark = utf8ByteOrderMark;
        bytes.remove(0, utf8ByteOrderMark.size());
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    result.text = decoder.decode(bytes);
    if (decoder.hasError())
        throw FileSystemError(path, notUtf8);
    return result;
}

CodexText readCodexText(const QString& path) {
    return decodeCodexText(path, FileSystem::readFile(path));
}

TomlDocument parseCodexText(const QString& path, QStringView text) {
    try {
        return TomlDocument::parse(text);
    } catch (const TomlSyntaxError& error) {
        throw PluginConfigError::invalidConfigFormat(
            QCoreApplication::translate("PluginConfigManager", "%1 第 %2 行第 %3 列不是有效的 TOML：%4")
                .arg(path)
                .arg(error.line)
                .arg(error.column)
                .arg(error.reason));
    }
}

const QString pluginsTableName = QStringLiteral("plugins");
const QString enabledKeyName = QStringLiteral("enabled");

// The plugins as a TOML reader sees them: every table directly under `plugins`, switched on only by a boolean
// `enabled` member. An empty name is no plugin.
QList<std::pair<QString, bool>> codexSwitches(const TomlNode& root) {
    QList<std::pair<QString, bool>> switches;
    const TomlNode* plugins = root.member(pluginsTableName);
    if (!plugins || plugins->kind != TomlNode::Kind::table)
        return switches;
    for (qsizetype index = 0; index < plugins->keys.size(); ++index) {
        const TomlNode& plugin = plugins->children.at(static_cast<size_t>(index));
        if (plugin.kind != TomlNode::Kind::table || plugins->keys.at(index).isEmpty())
            continue;
        const TomlNode* enabled = plugin.member(enabledKeyName);
        switches.append({plugins->keys.at(index), enabled && enabled->boolean.value_or(false)});
    }
    return switches;
}

// Equal content, whatever order the members of a table came in.
bool sameContent(const TomlNode& a, const TomlNode& b) {
    if (a.kind != b.kind || a.source != b.source || a.boolean != b.boolean || a.keys.size() != b.keys.size() ||
        a.children.size() != b.children.size())
        return false;
    if (a.kind == TomlNode::Kind::table) {
        for (qsizetype index = 0; index < a.keys.size(); ++index) {
            const TomlNode* other = b.member(a.keys.at(index));
            if (!other || !sameContent(a.children.at(static_cast<size_t>(index)), *other))
                return false;
        }
        return true;
    }
    for (size_t index = 0; index < a.children.size(); ++index) {
        if (!sameContent(a.children.at(index), b.children.at(index)))
            return false;
    }
    return true;
}

// Where each line starts, where its text ends and where its line break ends.
struct LineSpan {
    qsizetype begin = 0;
    qsizetype contentEnd = 0;
    qsizetype end = 0;
};

QList<LineSpan> lineSpans(QStringView text) {
    QList<LineSpan> lines;
    qsizetype start = 0;
    while (true) {
        const qsizetype feed = text.indexOf(QLatin1Char('\n'), start);
        if (feed < 0) {
            lines.append({start, text.size(), text.size()});
            return lines;
        }
        const bool pair = feed > start && text.at(feed - 1) == QLatin1Char('\r');
        lines.append({start, pair ? feed - 1 : feed, feed + 1});
        start = feed + 1;
    }
}

QString codexKeyText(const QString& pluginKey) {
    return QStringLiteral("[plugins.\"%1\"]").arg(pluginKey);
}

// The line rule must have changed exactly the one switch; anything else means the file was misread.
void verifyCodexEdit(const TomlDocument& document, QStringView edited, const QString& pluginKey, bool enabled,
                     const QString& path) {
    auto refuse = [&](const QString& reason) -> PluginConfigError {
        return PluginConfigError::uneditableConfig(
            QCoreApplication::translate("PluginConfigManager", "%1 中的插件“%2”%3，请手动修改")
                .arg(path, pluginKey, reason));
    };
    TomlNode expected = document.root();
    TomlNode* plugins = expected.member(pluginsTableName);
    TomlNode* table = plugins ? plugins->member(pluginKey) : nullptr;
    if (!table || table->kind != TomlNode::Kind::table)
        throw PluginConfigError::pluginNotFound(pluginKey);
    TomlNode value;
    value.kind = TomlNode::Kind::value;
    value.boolean = enabled;
    value.source = enabled ? QStringLiteral("true") : QStringLiteral("false");
    if (TomlNode* existing = table->member(enabledKeyName))
        *existing = value;
    else
        table->append(enabledKeyName, value);
    try {
        if (!sameContent(TomlDocument::parse(edited).root(), expected))
            throw refuse(QCoreApplication::translate("PluginConfigManager", "的修改会改变其他内容"));
    } catch (const TomlSyntaxError&) {
        throw refuse(QCoreApplication::translate("PluginConfigManager", "的修改会使文件无法解析"));
    }
}

// The new text of the Codex file with the plugin's switch set, or the reason the line rule cannot do it safely.
QString editedCodexText(const QString& text, const TomlDocument& document, const QString& pluginKey, bool enabled,
                        const QString& path) {
    auto refuse = [&](const QString& reason) -> PluginConfigError {
        return PluginConfigError::uneditableConfig(
            QCoreApplication::translate("PluginConfigManager", "%1 中的插件“%2”%3，请手动修改")
                .arg(path, pluginKey, reason));
    };
    const QStringList tablePath{pluginsTableName, pluginKey};
    const QStringList enabledPath{pluginsTableName, pluginKey, enabledKeyName};
    const QList<TomlStatement>& statements = document.statements();

    qsizetype header = -1;
    int headers = 0;
    QList<qsizetype> enabledStatements;
    for (qsizetype index = 0; index < statements.size(); ++index) {
        const TomlStatement& statement = statements.at(index);
        if (statement.kind == TomlStatement::Kind::table && statement.tablePath == tablePath) {
            header = index;
            ++headers;
        }
        const QStringList path = statement.fullPath();
        if (path.size() >= enabledPath.size() && path.first(enabledPath.size()) == enabledPath)
            enabledStatements.append(index);
    }
    if (headers != 1)
        throw refuse(QCoreApplication::translate("PluginConfigManager", "没有自己的 %1 表头（由点号键或内联表定义）")
                         .arg(codexKeyText(pluginKey)));

    const QString newLine = enabled ? QStringLiteral("enabled = true") : QStringLiteral("enabled = false");
    const QList<LineSpan> lines = lineSpans(text);
    QString edited;
    if (enabledStatements.isEmpty()) {
        // After the last key of the section, before the blank or comment lines that lead to the next one.
        qsizetype after = statements.at(header).lastLine;
        for (qsizetype index = header + 1; index < statements.size(); ++index) {
            if (statements.at(index).kind != TomlStatement::Kind::keyValue)
                break;
            after = statements.at(index).lastLine;
        }
        const LineSpan& line = lines.at(after);
        QString lineBreak = text.sliced(line.contentEnd, line.end - line.contentEnd);
        if (lineBreak.isEmpty())
            lineBreak = text.contains(QLatin1String("\r\n")) ? QStringLiteral("\r\n") : QStringLiteral("\n");
        edited = text.first(line.contentEnd) + lineBreak + newLine + text.sliced(line.contentEnd);
    } else {
        const TomlStatement& statement = statements.at(enabledStatements.first());
        if (enabledStatements.size() != 1 || statement.kind != TomlStatement::Kind::keyValue ||
            statement.tablePath != tablePath || statement.key != QStringList{enabledKeyName})
            throw refuse(QCoreApplication::translate("PluginConfigManager", "的 enabled 不是一条简单的赋值（第 %1 行）")
                             .arg(statement.firstLine + 1));
        // The whole statement goes, over all its lines when its value spans several.
        edited = text.first(lines.at(statement.firstLine).begin) + newLine +
                 text.sliced(lines.at(statement.lastLine).contentEnd);
    }

    verifyCodexEdit(document, edited, pluginKey, enabled, path);
    return edited;
}

// A settings file as read: its bytes, its top-level members and, when "enabledPlugins" is an object, its members.
struct ClaudeSettings {
    QByteArray bytes;
    JsonSpan root;
    QList<JsonMember> members;
    std::optional<JsonMember> pluginsMember; // the last one, which readers honour
    QList<JsonMember> pluginMembers;
};

const QString enabledPluginsName = QStringLiteral("enabledPlugins");
const QString rootNotObject = QStringLiteral("settings.json 根节点不是 JSON 对象");

ClaudeSettings parseClaudeSettings(const QString& path, QByteArray bytes) {
    ClaudeSettings settings;
    settings.bytes = std::move(bytes);
    try {
        settings.root = JsonSpanReader::read(settings.bytes);
    } catch (const JsonSyntaxError& error) {
        if (error.line == 0)
            throw FileSystemError(path, notUtf8);
        throw PluginConfigError::invalidConfigFormat(
            QCoreApplication::translate("PluginConfigManager", "%1 第 %2 行第 %3 列不是有效的 JSON：%4")
                .arg(path)
                .arg(error.line)
                .arg(error.column)
                .arg(error.reason));
    }
    if (settings.root.kind != JsonSpan::Kind::object)
        throw PluginConfigError::invalidConfigFormat(rootNotObject);
    settings.members = JsonSpanReader::members(settings.bytes, settings.root);
    for (const JsonMember& member : std::as_const(settings.members)) {
        if (member.key == enabledPluginsName)
            settings.pluginsMember = member;
    }
    if (settings.pluginsMember && settings.pluginsMember->value.kind == JsonSpan::Kind::object)
        settings.pluginMembers = JsonSpanReader::members(settings.bytes, settings.pluginsMember->value);
    return settings;
}

// Every boolean switch by its key, in the order the keys first appear; a repeated key takes its last value.
QList<std::pair<QString, bool>> claudeSwitches(const ClaudeSettings& settings) {
    QStringList order;
    QHash<QString, JsonSpan> last;
    for (const JsonMember& member : settings.pluginMembers) {
        if (!last.contains(member.key))
            order.append(member.key);
        last.insert(member.key, member.value);
    }
    QList<std::pair<QString, bool>> switches;
    for (const QString& key : std::as_const(order)) {
        const JsonSpan value = last.value(key);
        if (value.kind == JsonSpan::Kind::boolean)
            switches.append({key, value.boolean});
    }
    return switches;
}

// How the file lays out its objects, so an added member looks like its neighbours.
struct JsonLayout {
    bool multiLine = false;
    QByteArray lineBreak = "\n";
    QByteArray indentUnit = "  ";

    explicit JsonLayout(const ClaudeSettings& settings) {
        multiLine = settings.bytes.contains('\n');
        if (settings.bytes.contains("\r\n"))
            lineBreak = "\r\n";
        if (!settings.members.isEmpty()) {
            const QByteArray indent = JsonSpanReader::indentAt(settings.bytes, settings.members.first().keyBegin);
            if (!indent.isEmpty())
                indentUnit = indent;
        }
    }

    // A new object holding one member, its closing brace at `indent`.
    QByteArray object(const QByteArray& indent, const QByteArray& member) const {
        if (!multiLine)
            return "{" + member + "}";
        return "{" + lineBreak + indent + indentUnit + member + lineBreak + indent + "}";
    }
};

// The bytes with a member added at the end of `object`, written like the members already there.
QByteArray withMemberAdded(const ClaudeSettings& settings, const JsonLayout& layout, const JsonSpan& object,
                           const QList<JsonMember>& members, const QByteArray& name,
                           const std::function<QByteArray(const QByteArray& indent)>& valueAt) {
    const QByteArray& bytes = settings.bytes;
    if (members.isEmpty()) {
        const QByteArray indent = JsonSpanReader::indentAt(bytes, object.begin);
        const QByteArray inner = layout.multiLine ? indent + layout.indentUnit : QByteArray();
        return bytes.first(object.begin) + layout.object(indent, name + ": " + valueAt(inner)) +
               bytes.sliced(object.end);
    }
    QByteArray leading;
    if (members.size() >= 2) {
        const qsizetype comma = bytes.indexOf(',', members.at(0).value.end);
        leading = bytes.mid(comma + 1, members.at(1).keyBegin - comma - 1);
    } else {
        leading = bytes.mid(object.begin + 1, members.at(0).keyBegin - object.begin - 1);
    }
    if (leading.isEmpty())
        leading = " ";
    const JsonMember& last = members.last();
    const QByteArray separator = bytes.mid(last.keyEnd, last.value.begin - last.keyEnd);
    const QByteArray indent = leading.contains('\n') ? leading.sliced(leading.lastIndexOf('\n') + 1)
                                                     : JsonSpanReader::indentAt(bytes, last.keyBegin);
    return bytes.first(last.value.end) + "," + leading + name + separator + valueAt(indent) +
           bytes.sliced(last.value.end);
}

QByteArray editedClaudeBytes(const ClaudeSettings& settings, const QString& pluginKey, bool enabled,
                             const QString& path) {
    const QByteArray value = enabled ? "true" : "false";
    const QByteArray name = JsonSpanReader::quoted(pluginKey);
    const JsonLayout layout(settings);
    const QByteArray& bytes = settings.bytes;
    QByteArray edited;
    if (settings.pluginsMember && settings.pluginsMember->value.kind == JsonSpan::Kind::object) {
        const JsonMember* existing = nullptr;
        for (const JsonMember& member : settings.pluginMembers) {
            if (member.key == pluginKey)
                existing = &member;
        }
        if (existing) {
            edited = bytes.first(existing->value.begin) + value + bytes.sliced(existing->value.end);
        } else {
            edited = withMemberAdded(settings, layout, settings.pluginsMember->value, settings.pluginMembers, name,
                                     [&](const QByteArray&) { return value; });
        }
    } else if (settings.pluginsMember) {
        const JsonSpan& old = settings.pluginsMember->value;
        edited = bytes.first(old.begin) +
                 layout.object(JsonSpanReader::indentAt(bytes, settings.pluginsMember->keyBegin), name + ": " + value) +
                 bytes.sliced(old.end);
    } else {
        edited = withMemberAdded(settings, layout, settings.root, settings.members,
                                 JsonSpanReader::quoted(enabledPluginsName),
                                 [&](const QByteArray& indent) { return layout.object(indent, name + ": " + value); });
    }

    // Read the result back: it must hold the same switches but the one, and the same top-level members.
    auto refuse = [&] {
        return PluginConfigError::uneditableConfig(
            QCoreApplication::translate("PluginConfigManager",
                                        "%1 中插件“%2”的修改无法保持文件其余内容不变，请手动修改")
                .arg(path, pluginKey));
    };
    try {
        const ClaudeSettings after = parseClaudeSettings(path, edited);
        auto switchMap = [](const QList<std::pair<QString, bool>>& switches) {
            QMap<QString, bool> map;
            for (const auto& [key, value] : switches)
                map.insert(key, value);
            return map;
        };
        QMap<QString, bool> expected = switchMap(claudeSwitches(settings));
        expected.insert(pluginKey, enabled);
        QStringList keysBefore, keysAfter;
        for (const JsonMember& member : settings.members)
            keysBefore.append(member.key);
        for (const JsonMember& member : after.members)
            keysAfter.append(member.key);
        if (!settings.pluginsMember)
            keysBefore.append(enabledPluginsName);
        if (switchMap(claudeSwitches(after)) != expected || keysBefore != keysAfter)
            throw refuse();
    } catch (const CorvalaError&) {
        throw refuse();
    }
    return edited;
}

} // namespace

// AgentHomes is the one place that knows where each agent keeps its files, so plugin switches and links never
// disagree about which Codex or Claude Code home is meant.
PluginConfigManager::PluginConfigManager(const AgentHomes& homes)
    : PluginConfigManager(homes.codexConfigFile(), homes.claudeSettingsFile()) {}

PluginConfigManager::PluginConfigManager(const QString& homeDirectory)
    : PluginConfigManager(AgentHomes::resolve(homeDirectory)) {}

PluginConfigManager::PluginConfigManager(QString codexConfigURL, QString claudeSettingsURL)
    : m_codexConfigURL(FileSystem::standardizedPath(codexConfigURL))
    , m_claudeSettingsURL(FileSystem::standardizedPath(claudeSettingsURL)) {}

QList<PluginItem> PluginConfigManager::loadAllPlugins(QList<PluginLoadProblem>* problems) const {
    QList<PluginItem> items;
    // One unreadable file must not hide the other provider's plugins; the caller may show why it is missing.
    for (const PluginProvider provider : allPluginProviders()) {
        try {
            items += provider == PluginProvider::codex ? loadCodexPlugins() : loadClaudePlugins();
        } catch (const CorvalaError& error) {
            if (problems)
                problems->append({provider, error.description()});
        } catch (const std::exception& error) {
            if (problems)
                problems->append({provider, QString::fromLocal8Bit(error.what())});
        }
    }
    return items;
}

QList<PluginItem> PluginConfigManager::loadCodexPlugins() const {
    if (!FileSystem::exists(m_codexConfigURL))
        return {};
    const CodexText file = readCodexText(m_codexConfigURL);
    const TomlDocument document = parseCodexText(m_codexConfigURL, file.text);
    QList<PluginItem> items;
    for (const auto& [key, enabled] : codexSwitches(document.root()))
        items.append(PluginItem(PluginProvider::codex, key, enabled, m_codexConfigURL));
    Collation::stableSortBy(items, [](const PluginItem& item) -> const QString& { return item.displayName; });
    return items;
}

QList<PluginItem> PluginConfigManager::loadClaudePlugins() const {
    if (!FileSystem::exists(m_claudeSettingsURL))
        return {};
    const ClaudeSettings settings = parseClaudeSettings(m_claudeSettingsURL, FileSystem::readFile(m_claudeSettingsURL));
    QList<PluginItem> items;
    for (const auto& [key, enabled] : claudeSwitches(settings))
        items.append(PluginItem(PluginProvider::claude, key, enabled, m_claudeSettingsURL));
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
    // Codex may write its file at the same moment: the edit is made again on what it wrote.
    SharedFile::edit(m_codexConfigURL, [&](const QByteArray& bytes) -> QByteArray {
        const CodexText file = decodeCodexText(m_codexConfigURL, bytes);
        const TomlDocument document = parseCodexText(m_codexConfigURL, file.text);
        const auto switches = codexSwitches(document.root());
        if (std::none_of(switches.begin(), switches.end(),
                         [&](const std::pair<QString, bool>& item) { return item.first == pluginKey; }))
            throw PluginConfigError::pluginNotFound(pluginKey);
        const QString text = editedCodexText(file.text, document, pluginKey, enabled, m_codexConfigURL);
        return file.byteOrderMark + text.toUtf8();
    });
}

void PluginConfigManager::setClaudePluginEnabled(const QString& pluginKey, bool enabled) const {
    if (!FileSystem::exists(m_claudeSettingsURL))
        throw PluginConfigError::configFileNotFound(m_claudeSettingsURL);
    // Claude Code may write its file at the same moment: the edit is made again on what it wrote.
    SharedFile::edit(m_claudeSettingsURL, [&](const QByteArray& bytes) -> QByteArray {
        const ClaudeSettings settings = parseClaudeSettings(m_claudeSettingsURL, bytes);
        return editedClaudeBytes(settings, pluginKey, enabled, m_claudeSettingsURL);
    });
}

void PluginConfigManager::verifyCodexEdit(QStringView original, QStringView edited, const QString& pluginKey,
                                          bool enabled, const QString& path) {
    ::verifyCodexEdit(parseCodexText(path, original), edited, pluginKey, enabled, path);
}

std::optional<QString> PluginConfigManager::parseCodexPluginSectionHeader(QStringView line) {
    try {
        const TomlDocument document = TomlDocument::parse(line);
        if (document.statements().size() != 1)
            return std::nullopt;
        const TomlStatement& statement = document.statements().first();
        if (statement.kind != TomlStatement::Kind::table || statement.tablePath.size() != 2 ||
            statement.tablePath.first() != pluginsTableName || statement.tablePath.last().isEmpty())
            return std::nullopt;
        return statement.tablePath.last();
    } catch (const TomlSyntaxError&) {
        return std::nullopt;
    }
}

std::optional<bool> PluginConfigManager::parseEnabledAssignment(QStringView line) {
    try {
        const TomlDocument document = TomlDocument::parse(line);
        if (document.statements().size() != 1)
            return std::nullopt;
        const TomlStatement& statement = document.statements().first();
        if (statement.kind != TomlStatement::Kind::keyValue || statement.key != QStringList{enabledKeyName})
            return std::nullopt;
        return statement.value.boolean;
    } catch (const TomlSyntaxError&) {
        return std::nullopt;
    }
}
