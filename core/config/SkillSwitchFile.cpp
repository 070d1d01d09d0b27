#include "core/config/SkillSwitchFile.h"

#include "core/config/JsonSpanReader.h"
#include "core/config/TomlDocument.h"
#include "core/fs/FileLock.h"
#include "core/fs/FileSystem.h"
#include "core/fs/Paths.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

#include <sys/stat.h>

#include <algorithm>
#include <functional>

using namespace Qt::StringLiterals;

namespace SkillSwitch {

QString stateWord(State state) {
    switch (state) {
    case State::on:
        return u"on"_s;
    case State::off:
        return u"off"_s;
    case State::nameOnly:
        return u"name-only"_s;
    case State::userInvocableOnly:
        return u"user-invocable-only"_s;
    }
    return {};
}

bool canWrite(Format format, State state) {
    if (state == State::on || state == State::off)
        return true;
    return format == Format::claudeSkillOverrides && state == State::nameOnly;
}

bool wildcardMatches(const QString& pattern, const QString& name) {
    // Iterative glob with one back-tracking point per "*".
    qsizetype p = 0, n = 0, star = -1, resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern.at(p) == u'?' || pattern.at(p) == name.at(n))) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern.at(p) == u'*') {
            star = p++;
            resume = n;
        } else if (star >= 0) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern.at(p) == u'*')
        ++p;
    return p == pattern.size();
}

namespace {

bool isJson(Format format) {
    return format != Format::codexSkillsConfig;
}

// Whether the agent reads its file with comments, and with commas before a closing bracket.
bool acceptsComments(Format format) {
    return format == Format::geminiDisabledList || format == Format::opencodeSkillPermission ||
           format == Format::copilotDisabledList;
}
bool acceptsTrailingCommas(Format format) {
    return format == Format::opencodeSkillPermission;
}

QString display(const QString& path) {
    return FileSystem::displayName(path);
}

// ---------------------------------------------------------------------------------------------------------------
// JSON, with what the agent tolerates blanked out in place.

struct Range {
    qsizetype begin = 0;
    qsizetype end = 0;
};

struct JsonText {
    QByteArray bytes;   // as on disk
    QByteArray blanked; // comments and tolerated commas turned into spaces, same length
    QList<Range> comments;
    JsonSpan root;
};

QByteArray blankedJson(const QByteArray& bytes, bool comments, bool trailingCommas, QList<Range>* ranges) {
    QByteArray out = bytes;
    bool inString = false;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const char c = out.at(i);
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (comments && c == '/' && i + 1 < out.size() && (out.at(i + 1) == '/' || out.at(i + 1) == '*')) {
            const bool line = out.at(i + 1) == '/';
            qsizetype end = line ? out.indexOf('\n', i) : out.indexOf("*/", i + 2);
            end = end < 0 ? out.size() : (line ? end : end + 2);
            for (qsizetype j = i; j < end; ++j) {
                if (out.at(j) != '\n' && out.at(j) != '\r')
                    out[j] = ' ';
            }
            ranges->append({i, end});
            i = end - 1;
        }
    }
    if (!trailingCommas)
        return out;
    inString = false;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const char c = out.at(i);
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == ',') {
            qsizetype j = i + 1;
            while (j < out.size() && (out.at(j) == ' ' || out.at(j) == '\t' || out.at(j) == '\n' || out.at(j) == '\r'))
                ++j;
            if (j < out.size() && (out.at(j) == '}' || out.at(j) == ']')) {
                out[i] = ' ';
                ranges->append({i, i + 1});
            }
        }
    }
    return out;
}

JsonText readJson(Format format, const QString& path, const QByteArray& bytes) {
    JsonText text;
    text.bytes = bytes;
    text.blanked = blankedJson(bytes, acceptsComments(format), acceptsTrailingCommas(format), &text.comments);
    try {
        text.root = JsonSpanReader::read(text.blanked);
    } catch (const JsonSyntaxError& error) {
        if (error.line == 0)
            throw SkillSwitchError(display(path) + u" 不是有效的 UTF-8 文本"_s);
        throw SkillSwitchError(u"%1 第 %2 行第 %3 列无法解析：%4"_s.arg(display(path))
                                   .arg(error.line)
                                   .arg(error.column)
                                   .arg(error.reason));
    }
    if (text.root.kind != JsonSpan::Kind::object)
        throw SkillSwitchError(display(path) + u" 的根节点不是 JSON 对象"_s);
    return text;
}

std::optional<JsonMember> lastMember(const JsonText& text, const JsonSpan& object, const QString& key) {
    std::optional<JsonMember> found;
    for (const JsonMember& member : JsonSpanReader::members(text.blanked, object)) {
        if (member.key == key)
            found = member;
    }
    return found;
}

QString decodedString(const JsonText& text, const JsonSpan& span) {
    const QByteArray wrapped = '[' + text.blanked.mid(span.begin, span.end - span.begin) + ']';
    return QJsonDocument::fromJson(wrapped).array().at(0).toString();
}

// ---- reading JSON switches

QString quotedKey(const QString& key) {
    return QString::fromUtf8(JsonSpanReader::quoted(key));
}

QList<Rule> jsonRules(Format format, const JsonText& text) {
    QList<Rule> rules;
    const auto stringsOf = [&](const JsonSpan& array, const QString& keyPrefix) {
        for (const JsonSpan& element : JsonSpanReader::elements(text.blanked, array)) {
            if (element.kind != JsonSpan::Kind::string)
                continue;
            const QString name = decodedString(text, element);
            rules.append({Rule::Selector::name, name, State::off, keyPrefix + u' ' + quotedKey(name)});
        }
    };
    switch (format) {
    case Format::claudeSkillOverrides: {
        const auto overrides = lastMember(text, text.root, u"skillOverrides"_s);
        if (!overrides || overrides->value.kind != JsonSpan::Kind::object)
            break;
        for (const JsonMember& member : JsonSpanReader::members(text.blanked, overrides->value)) {
            if (member.value.kind != JsonSpan::Kind::string)
                continue;
            const QString word = decodedString(text, member.value);
            std::optional<State> state;
            for (State candidate : {State::on, State::off, State::nameOnly, State::userInvocableOnly}) {
                if (stateWord(candidate) == word)
                    state = candidate;
            }
            if (state)
                rules.append({Rule::Selector::name, member.key, *state, u"skillOverrides."_s + quotedKey(member.key)});
        }
        break;
    }
    case Format::geminiDisabledList: {
        const auto skills = lastMember(text, text.root, u"skills"_s);
        if (!skills || skills->value.kind != JsonSpan::Kind::object)
            break;
        const auto disabled = lastMember(text, skills->value, u"disabled"_s);
        if (disabled && disabled->value.kind == JsonSpan::Kind::array)
            stringsOf(disabled->value, u"skills.disabled"_s);
        break;
    }
    case Format::copilotDisabledList: {
        const auto disabled = lastMember(text, text.root, u"disabledSkills"_s);
        if (disabled && disabled->value.kind == JsonSpan::Kind::array)
            stringsOf(disabled->value, u"disabledSkills"_s);
        break;
    }
    case Format::opencodeSkillPermission: {
        const auto permission = lastMember(text, text.root, u"permission"_s);
        if (!permission || permission->value.kind != JsonSpan::Kind::object)
            break;
        const auto skill = lastMember(text, permission->value, u"skill"_s);
        if (!skill)
            break;
        const auto stateOf = [](const QString& word) -> std::optional<State> {
            if (word == u"deny"_s)
                return State::off;
            if (word == u"allow"_s || word == u"ask"_s)
                return State::on;
            return std::nullopt;
        };
        if (skill->value.kind == JsonSpan::Kind::string) {
            if (const auto state = stateOf(decodedString(text, skill->value)))
                rules.append({Rule::Selector::pattern, u"*"_s, *state, u"permission.skill"_s});
            break;
        }
        if (skill->value.kind != JsonSpan::Kind::object)
            break;
        for (const JsonMember& member : JsonSpanReader::members(text.blanked, skill->value)) {
            if (member.value.kind != JsonSpan::Kind::string)
                continue;
            const auto state = stateOf(decodedString(text, member.value));
            if (!state)
                continue;
            const bool pattern = member.key.contains(u'*') || member.key.contains(u'?');
            rules.append({pattern ? Rule::Selector::pattern : Rule::Selector::name, member.key, *state,
                          u"permission.skill."_s + quotedKey(member.key)});
        }
        break;
    }
    case Format::codexSkillsConfig:
        break;
    }
    return rules;
}

// ---- editing JSON

struct JsonLayout {
    bool multiLine = false;
    QByteArray lineBreak = "\n";
    QByteArray indentUnit = "  ";
};

JsonLayout layoutOf(const JsonText& text) {
    JsonLayout layout;
    layout.multiLine = text.blanked.mid(text.root.begin, text.root.end - text.root.begin).contains('\n');
    if (text.bytes.contains("\r\n"))
        layout.lineBreak = "\r\n";
    const QList<JsonMember> members = JsonSpanReader::members(text.blanked, text.root);
    if (!members.isEmpty()) {
        const QByteArray indent = JsonSpanReader::indentAt(text.bytes, members.first().keyBegin);
        if (!indent.isEmpty())
            layout.indentUnit = indent;
    }
    return layout;
}

// A new container holding one item, its closing bracket at `indent`.
QByteArray container(const JsonLayout& layout, char open, const QByteArray& indent, const QByteArray& item) {
    const char close = open == '{' ? '}' : ']';
    if (!layout.multiLine || open == '[')
        return open + item + close;
    return open + layout.lineBreak + indent + layout.indentUnit + item + layout.lineBreak + indent + close;
}

bool touchesComment(const JsonText& text, qsizetype begin, qsizetype end) {
    for (const Range& range : text.comments) {
        if (range.begin < end && begin < range.end)
            return true;
    }
    return false;
}

[[noreturn]] void refuseComments(const QString& path) {
    throw SkillSwitchError(
        u"%1 中这一处的修改会碰到注释，Corvala 无法在保留注释的同时修改它，文件未改动；请手动修改"_s.arg(
            display(path)));
}

QByteArray replaced(const JsonText& text, const QString& path, qsizetype begin, qsizetype end, const QByteArray& with) {
    if (touchesComment(text, begin, end))
        refuseComments(path);
    return text.bytes.first(begin) + with + text.bytes.sliced(end);
}

// Items of a container: where each starts and ends (a member from its name to its value's end).
struct Item {
    qsizetype begin = 0;
    qsizetype end = 0;
};

QList<Item> itemsOf(const JsonText& text, const JsonSpan& span) {
    QList<Item> items;
    if (span.kind == JsonSpan::Kind::object) {
        for (const JsonMember& member : JsonSpanReader::members(text.blanked, span))
            items.append({member.keyBegin, member.value.end});
    } else {
        for (const JsonSpan& element : JsonSpanReader::elements(text.blanked, span))
            items.append({element.begin, element.end});
    }
    return items;
}

// The bytes with `item` (a member "name": value or an element) added at the end of `span`, written like the
// items already there. `valueAt` gives the text for an indent, for a value that is itself a container.
QByteArray withItemAdded(const JsonText& text, const QString& path, const JsonLayout& layout, const JsonSpan& span,
                         const std::function<QByteArray(const QByteArray& indent)>& itemAt) {
    const QByteArray& bytes = text.blanked;
    const QList<Item> items = itemsOf(text, span);
    const char open = span.kind == JsonSpan::Kind::object ? '{' : '[';
    if (items.isEmpty()) {
        const QByteArray indent = JsonSpanReader::indentAt(text.bytes, span.begin);
        const QByteArray inner = layout.multiLine ? indent + layout.indentUnit : QByteArray();
        return replaced(text, path, span.begin, span.end, container(layout, open, indent, itemAt(inner)));
    }
    QByteArray leading;
    if (items.size() >= 2) {
        const qsizetype comma = bytes.indexOf(',', items.at(0).end);
        leading = text.bytes.mid(comma + 1, items.at(1).begin - comma - 1);
    } else {
        leading = text.bytes.mid(span.begin + 1, items.at(0).begin - span.begin - 1);
    }
    if (touchesComment(text, items.size() >= 2 ? items.at(0).end : span.begin,
                       items.at(items.size() >= 2 ? 1 : 0).begin))
        leading = leading.contains('\n')
                      ? QByteArray(layout.lineBreak + JsonSpanReader::indentAt(text.bytes, items.last().begin))
                      : QByteArray(" ");
    if (leading.isEmpty())
        leading = " ";
    const QByteArray indent = leading.contains('\n') ? leading.sliced(leading.lastIndexOf('\n') + 1)
                                                     : JsonSpanReader::indentAt(text.bytes, items.last().begin);
    const qsizetype at = items.last().end;
    // A comment closing the last item's line stays with that item.
    qsizetype tail = at;
    if (leading.contains('\n')) {
        qsizetype next = at;
        while (next < text.bytes.size() && (text.blanked.at(next) == ' ' || text.blanked.at(next) == '\t'))
            ++next;
        for (const Range& range : text.comments) {
            if (range.begin >= at && range.begin <= next && text.bytes.at(range.begin) == '/' &&
                range.begin + 1 < text.bytes.size() && text.bytes.at(range.begin + 1) == '/')
                tail = range.end;
        }
    }
    const bool commaInTail = std::any_of(text.comments.cbegin(), text.comments.cend(), [&](const Range& range) {
        return range.begin >= at && range.begin < tail && text.bytes.at(range.begin) == ',';
    });
    if (commaInTail)
        return text.bytes.first(tail) + leading + itemAt(indent) + "," + text.bytes.sliced(tail);
    return text.bytes.first(at) + "," + text.bytes.mid(at, tail - at) + leading + itemAt(indent) +
           text.bytes.sliced(tail);
}

// The bytes without item `index` of `span` (and its separator).
QByteArray withItemRemoved(const JsonText& text, const QString& path, const JsonSpan& span, qsizetype index) {
    const QList<Item> items = itemsOf(text, span);
    if (items.size() == 1)
        return replaced(text, path, span.begin + 1, span.end - 1, {});
    if (index + 1 < items.size())
        return replaced(text, path, items.at(index).begin, items.at(index + 1).begin, {});
    // The last item: the inverse of adding one. Comments after the previous item stay on its line; the comma
    // before the item goes, unless the item itself ends with a comma the format tolerates, which goes instead.
    const Item& previous = items.at(index - 1);
    const Item& item = items.at(index);
    const qsizetype comma = text.blanked.indexOf(',', previous.end);
    qsizetype from = comma + 1;
    std::optional<qsizetype> trailing;
    for (const Range& range : text.comments) {
        if (range.begin >= previous.end && range.end <= item.begin && text.bytes.at(range.begin) != ',')
            from = std::max(from, range.end);
        if (range.begin >= item.end && range.begin < span.end && text.bytes.at(range.begin) == ',')
            trailing = range.begin;
    }
    if (comma < 0 || comma >= item.begin || touchesComment(text, from, item.end))
        refuseComments(path);
    QByteArray bytes = text.bytes;
    if (trailing)
        bytes.remove(*trailing, 1);
    bytes.remove(from, item.end - from);
    if (!trailing)
        bytes.remove(comma, 1);
    return bytes;
}

// The container at `keys` below the root: created with `item` inside when any part is missing, or `item` added
// to it. A part that is there but not an object (or, at the end, not of `kind`) is refused.
QByteArray withItemAt(const JsonText& text, const QString& path, const QStringList& keys, JsonSpan::Kind kind,
                      const QByteArray& item) {
    const JsonLayout layout = layoutOf(text);
    JsonSpan object = text.root;
    for (qsizetype depth = 0; depth < keys.size(); ++depth) {
        const bool last = depth + 1 == keys.size();
        const auto member = lastMember(text, object, keys.at(depth));
        if (!member) {
            // Build the missing chain from here down, one container inside the next.
            const QStringList rest = keys.mid(depth + 1);
            const std::function<QByteArray(const QByteArray&, qsizetype)> build = [&](const QByteArray& indent,
                                                                                      qsizetype level) {
                const char open = level == rest.size() && kind == JsonSpan::Kind::array ? '[' : '{';
                const QByteArray inner = layout.multiLine ? indent + layout.indentUnit : QByteArray();
                const QByteArray content =
                    level == rest.size() ? item
                                         : JsonSpanReader::quoted(rest.at(level)) + ": " + build(inner, level + 1);
                return container(layout, open, indent, content);
            };
            return withItemAdded(text, path, layout, object, [&](const QByteArray& indent) -> QByteArray {
                return JsonSpanReader::quoted(keys.at(depth)) + ": " + build(indent, 0);
            });
        }
        const JsonSpan::Kind wanted = last ? kind : JsonSpan::Kind::object;
        if (member->value.kind != wanted)
            throw SkillSwitchError(u"%1 中的 %2 不是%3，Corvala 不认识这种写法，文件未改动；请手动修改"_s.arg(
                display(path), keys.mid(0, depth + 1).join(u'.'),
                wanted == JsonSpan::Kind::array ? u"数组"_s : u"对象"_s));
        object = member->value;
    }
    return withItemAdded(text, path, layout, object, [&](const QByteArray&) { return item; });
}

// The spans from the root down to the container at `keys`, or nothing when a part is missing or not a container.
std::optional<QList<JsonSpan>> chainTo(const JsonText& text, const QStringList& keys) {
    QList<JsonSpan> chain{text.root};
    for (const QString& key : keys) {
        if (chain.last().kind != JsonSpan::Kind::object)
            return std::nullopt;
        const auto member = lastMember(text, chain.last(), key);
        if (!member)
            return std::nullopt;
        chain.append(member->value);
    }
    return chain;
}

// The bytes without item `index` of the container at `keys`; a container left empty goes too, up to the root.
QByteArray withItemRemovedAt(const JsonText& text, const QString& path, const QStringList& keys, qsizetype index) {
    const auto chain = chainTo(text, keys);
    qsizetype level = keys.size();
    qsizetype removing = index;
    while (level > 0 && itemsOf(text, chain->at(level)).size() == 1) {
        // Whichever member of the parent holds this container.
        const QList<JsonMember> members = JsonSpanReader::members(text.blanked, chain->at(level - 1));
        for (qsizetype i = 0; i < members.size(); ++i) {
            if (members.at(i).value.begin == chain->at(level).begin)
                removing = i;
        }
        --level;
    }
    return withItemRemoved(text, path, chain->at(level), removing);
}

// ---- the one change each format makes, as JSON values, to check the edited file against

void changeJson(QJsonObject& root, Format format, const QString& name, State target, const QString& pattern) {
    const auto changeArray = [&](QJsonObject& object, const QString& key, Qt::CaseSensitivity cs) {
        QJsonArray array = object.value(key).toArray();
        if (target == State::off) {
            array.append(name);
        } else {
            for (qsizetype i = array.size() - 1; i >= 0; --i) {
                if (array.at(i).isString() && array.at(i).toString().compare(name, cs) == 0)
                    array.removeAt(i);
            }
        }
        if (array.isEmpty())
            object.remove(key);
        else
            object.insert(key, array);
    };
    const auto changeMember = [&](QJsonObject& object, const QString& key, const QString& member,
                                  const QString& value) {
        QJsonObject inner = object.value(key).toObject();
        if (value.isEmpty())
            inner.remove(member);
        else
            inner.insert(member, value);
        if (inner.isEmpty())
            object.remove(key);
        else
            object.insert(key, inner);
    };
    switch (format) {
    case Format::claudeSkillOverrides:
        changeMember(root, u"skillOverrides"_s, name, target == State::on ? QString() : stateWord(target));
        break;
    case Format::geminiDisabledList: {
        QJsonObject skills = root.value(u"skills"_s).toObject();
        changeArray(skills, u"disabled"_s, Qt::CaseInsensitive);
        if (skills.isEmpty())
            root.remove(u"skills"_s);
        else
            root.insert(u"skills"_s, skills);
        break;
    }
    case Format::copilotDisabledList:
        changeArray(root, u"disabledSkills"_s, Qt::CaseSensitive);
        break;
    case Format::opencodeSkillPermission: {
        QJsonObject permission = root.value(u"permission"_s).toObject();
        changeMember(permission, u"skill"_s, pattern, target == State::on ? QString() : u"deny"_s);
        if (permission.isEmpty())
            root.remove(u"permission"_s);
        else
            root.insert(u"permission"_s, permission);
        break;
    }
    case Format::codexSkillsConfig:
        break;
    }
}

QJsonObject strictObject(const QByteArray& blanked) {
    QByteArray bytes = blanked;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    return QJsonDocument::fromJson(bytes).object();
}

[[noreturn]] void refuseUnsafe(const QString& path) {
    throw SkillSwitchError(u"对 %1 的修改无法保持文件其余内容不变，文件未改动；请手动修改"_s.arg(display(path)));
}

// One step of an edit, checked: the result must parse and hold exactly the document with the one change made.
QByteArray checkedJson(Format format, const QString& path, const JsonText& before, const QByteArray& after,
                       const QString& name, State target, const QString& pattern) {
    QJsonObject expected = strictObject(before.blanked);
    changeJson(expected, format, name, target, pattern);
    try {
        const JsonText reread = readJson(format, path, after);
        if (strictObject(reread.blanked) != expected)
            refuseUnsafe(path);
    } catch (const SkillSwitchError&) {
        refuseUnsafe(path);
    }
    return after;
}

std::optional<Verdict> verdictOf(const File& file, const QString& name, const QString& realSkillFile);

QByteArray editedJson(Format format, const QString& path, const QByteArray& original, const QString& name,
                      const QString& realSkillFile, State target) {
    QByteArray bytes = original.isEmpty() ? QByteArray("{\n}\n") : original;
    // Removals go one entry at a time, each read back; a list may name the skill more than once.
    for (int step = 0; step < 64; ++step) {
        const JsonText text = readJson(format, path, bytes);
        File file{format, path, true, jsonRules(format, text), {}};
        const std::optional<Verdict> now = verdictOf(file, name, realSkillFile);
        const State current = now ? now->state : State::on;
        if (current == target)
            return step == 0 && original.isEmpty() ? original : bytes;
        const QByteArray quotedName = JsonSpanReader::quoted(name);
        if (target != State::on) {
            switch (format) {
            case Format::claudeSkillOverrides: {
                const QByteArray word = JsonSpanReader::quoted(stateWord(target));
                const auto chain = chainTo(text, {u"skillOverrides"_s});
                const auto existing = chain && chain->last().kind == JsonSpan::Kind::object
                                          ? lastMember(text, chain->last(), name)
                                          : std::nullopt;
                QByteArray after;
                if (existing)
                    after = replaced(text, path, existing->value.begin, existing->value.end, word);
                else
                    after =
                        withItemAt(text, path, {u"skillOverrides"_s}, JsonSpan::Kind::object, quotedName + ": " + word);
                return checkedJson(format, path, text, after, name, target, name);
            }
            case Format::geminiDisabledList:
                return checkedJson(
                    format, path, text,
                    withItemAt(text, path, {u"skills"_s, u"disabled"_s}, JsonSpan::Kind::array, quotedName), name,
                    target, name);
            case Format::copilotDisabledList:
                return checkedJson(format, path, text,
                                   withItemAt(text, path, {u"disabledSkills"_s}, JsonSpan::Kind::array, quotedName),
                                   name, target, name);
            case Format::opencodeSkillPermission: {
                const auto permission = lastMember(text, text.root, u"permission"_s);
                if (permission && permission->value.kind == JsonSpan::Kind::string)
                    throw SkillSwitchError(
                        u"%1 中的 permission 是一个总的设置，Corvala 不改动它，文件未改动；请手动修改"_s.arg(
                            display(path)));
                const auto chain = chainTo(text, {u"permission"_s, u"skill"_s});
                if (chain && chain->last().kind == JsonSpan::Kind::string)
                    throw SkillSwitchError(
                        u"%1 中的 permission.skill 是一个总的设置，Corvala 不改动它，文件未改动；请手动修改"_s.arg(
                            display(path)));
                const auto existing = chain && chain->last().kind == JsonSpan::Kind::object
                                          ? lastMember(text, chain->last(), name)
                                          : std::nullopt;
                QByteArray after;
                // Later entries win: an entry of the name written earlier would be overruled by a pattern after it.
                if (existing) {
                    const QList<JsonMember> members = JsonSpanReader::members(text.blanked, chain->last());
                    if (members.last().keyBegin != existing->keyBegin)
                        throw SkillSwitchError(
                            u"%1 中 permission.skill.%2 之后还有别的规则，Corvala 不改动它们的顺序，文件未改动；请手动修改"_s
                                .arg(display(path), quotedKey(name)));
                    after = replaced(text, path, existing->value.begin, existing->value.end, "\"deny\"");
                } else {
                    after = withItemAt(text, path, {u"permission"_s, u"skill"_s}, JsonSpan::Kind::object,
                                       quotedName + ": \"deny\"");
                }
                return checkedJson(format, path, text, after, name, target, name);
            }
            case Format::codexSkillsConfig:
                break;
            }
        }
        // Turning on: the entry that turns the skill off goes, when it names the skill itself.
        QStringList keys;
        Qt::CaseSensitivity cs = Qt::CaseSensitive;
        switch (format) {
        case Format::claudeSkillOverrides:
            keys = {u"skillOverrides"_s};
            break;
        case Format::geminiDisabledList:
            keys = {u"skills"_s, u"disabled"_s};
            cs = Qt::CaseInsensitive;
            break;
        case Format::copilotDisabledList:
            keys = {u"disabledSkills"_s};
            break;
        case Format::opencodeSkillPermission:
            keys = {u"permission"_s, u"skill"_s};
            break;
        case Format::codexSkillsConfig:
            break;
        }
        if (now && now->byPattern)
            throw SkillSwitchError(
                u"「%1」由 %2 中的模式 %3 关闭，它也作用于别的 Skill；Corvala 不改动模式，文件未改动；请手动修改"_s.arg(
                    name, display(path), now->keyText));
        const auto chain = chainTo(text, keys);
        if (!chain)
            return bytes;
        const JsonSpan& holder = chain->last();
        qsizetype index = -1;
        if (holder.kind == JsonSpan::Kind::object) {
            const QList<JsonMember> members = JsonSpanReader::members(text.blanked, holder);
            for (qsizetype i = 0; i < members.size(); ++i) {
                if (members.at(i).key == name)
                    index = i;
            }
        } else if (holder.kind == JsonSpan::Kind::array) {
            const QList<JsonSpan> elements = JsonSpanReader::elements(text.blanked, holder);
            for (qsizetype i = 0; i < elements.size() && index < 0; ++i) {
                if (elements.at(i).kind == JsonSpan::Kind::string &&
                    decodedString(text, elements.at(i)).compare(name, cs) == 0)
                    index = i;
            }
        }
        if (index < 0)
            refuseUnsafe(path);
        QByteArray after = withItemRemovedAt(text, path, keys, index);
        // The check compares with every entry of the name gone; a list naming it twice takes two steps.
        const JsonText reread = readJson(format, path, after);
        QJsonObject expected = strictObject(text.blanked);
        QJsonObject actual = strictObject(reread.blanked);
        changeJson(expected, format, name, State::on, name);
        changeJson(actual, format, name, State::on, name);
        if (expected != actual)
            refuseUnsafe(path);
        bytes = after;
    }
    refuseUnsafe(path);
}

// ---------------------------------------------------------------------------------------------------------------
// Codex's TOML

// A TOML string value's text as written, decoded; nothing for forms this reader does not take (multi-line).
std::optional<QString> tomlString(const QString& source) {
    if (source.size() >= 2 && source.startsWith(u'\'') && source.endsWith(u'\'') && !source.startsWith(u"'''"_s))
        return source.mid(1, source.size() - 2);
    if (source.size() < 2 || !source.startsWith(u'"') || !source.endsWith(u'"') || source.startsWith(u"\"\"\""_s))
        return std::nullopt;
    QString out;
    for (qsizetype i = 1; i + 1 < source.size(); ++i) {
        const QChar c = source.at(i);
        if (c != u'\\') {
            out += c;
            continue;
        }
        if (++i + 1 > source.size() - 1)
            return std::nullopt;
        const QChar e = source.at(i);
        switch (e.unicode()) {
        case 'b':
            out += u'\b';
            break;
        case 't':
            out += u'\t';
            break;
        case 'n':
            out += u'\n';
            break;
        case 'f':
            out += u'\f';
            break;
        case 'r':
            out += u'\r';
            break;
        case '"':
            out += u'"';
            break;
        case '\\':
            out += u'\\';
            break;
        case 'u':
        case 'U': {
            const int length = e == u'u' ? 4 : 8;
            bool ok = false;
            const char32_t code = source.mid(i + 1, length).toUInt(&ok, 16);
            if (!ok)
                return std::nullopt;
            out += QString::fromUcs4(&code, 1);
            i += length;
            break;
        }
        default:
            return std::nullopt;
        }
    }
    return out;
}

QString tomlQuoted(const QString& text) {
    QString out = u"\""_s;
    for (const QChar c : text) {
        if (c == u'"' || c == u'\\')
            out += u'\\' + QString(c);
        else if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            out += u"\\u%1"_s.arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out + u'"';
}

struct CodexText {
    QByteArray byteOrderMark;
    QString text;
};

CodexText codexText(const QString& path, QByteArray bytes) {
    CodexText result;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        result.byteOrderMark = bytes.first(3);
        bytes.remove(0, 3);
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    result.text = decoder.decode(bytes);
    if (decoder.hasError())
        throw SkillSwitchError(display(path) + u" 不是有效的 UTF-8 文本"_s);
    return result;
}

TomlDocument codexDocument(const QString& path, QStringView text) {
    try {
        return TomlDocument::parse(text);
    } catch (const TomlSyntaxError& error) {
        throw SkillSwitchError(u"%1 第 %2 行第 %3 列不是有效的 TOML：%4"_s.arg(display(path))
                                   .arg(error.line)
                                   .arg(error.column)
                                   .arg(error.reason));
    }
}

// One [[skills.config]] entry as a reader sees it; `selector` empty when Codex ignores the entry.
struct CodexEntry {
    Rule rule;
    bool valid = false;
};

CodexEntry codexEntry(const TomlNode& table) {
    CodexEntry entry;
    if (table.kind != TomlNode::Kind::table)
        return entry;
    const TomlNode* path = table.member(u"path"_s);
    const TomlNode* name = table.member(u"name"_s);
    const TomlNode* enabled = table.member(u"enabled"_s);
    // Codex ignores an entry with both selectors or none, and needs `enabled`.
    if (!enabled || !enabled->boolean || (path != nullptr) == (name != nullptr))
        return entry;
    const std::optional<QString> value = tomlString((path ? path : name)->source);
    if (!value)
        return entry;
    entry.rule.state = *enabled->boolean ? State::on : State::off;
    if (path) {
        entry.rule.selector = Rule::Selector::path;
        entry.rule.value = FileSystem::resolvingSymlinks(*value);
        entry.rule.keyText = u"[[skills.config]] path = "_s + tomlQuoted(*value);
    } else {
        entry.rule.selector = Rule::Selector::name;
        entry.rule.value = value->trimmed();
        if (entry.rule.value.isEmpty())
            return entry;
        entry.rule.keyText = u"[[skills.config]] name = "_s + tomlQuoted(*value);
    }
    entry.valid = true;
    return entry;
}

const TomlNode* codexEntries(const TomlNode& root) {
    const TomlNode* skills = root.member(u"skills"_s);
    if (!skills || skills->kind != TomlNode::Kind::table)
        return nullptr;
    const TomlNode* config = skills->member(u"config"_s);
    return config && config->kind == TomlNode::Kind::array ? config : nullptr;
}

QList<Rule> codexRules(const TomlNode& root) {
    QList<Rule> rules;
    if (const TomlNode* entries = codexEntries(root)) {
        for (const TomlNode& table : entries->children) {
            const CodexEntry entry = codexEntry(table);
            if (entry.valid)
                rules.append(entry.rule);
        }
    }
    return rules;
}

// The tree without skills.config (and without a `skills` table left empty that `had` did not have).
TomlNode withoutSkillsConfig(const TomlNode& root, bool keepEmptySkills) {
    TomlNode out;
    out.kind = root.kind;
    out.frozen = root.frozen;
    out.explicitlyDefined = root.explicitlyDefined;
    out.arrayOfTables = root.arrayOfTables;
    out.source = root.source;
    out.boolean = root.boolean;
    for (qsizetype i = 0; i < root.keys.size(); ++i) {
        const TomlNode& child = root.children.at(static_cast<size_t>(i));
        if (root.keys.at(i) != u"skills"_s) {
            out.append(root.keys.at(i), child);
            continue;
        }
        TomlNode skills;
        skills.kind = child.kind;
        skills.frozen = child.frozen;
        skills.explicitlyDefined = child.explicitlyDefined;
        for (qsizetype j = 0; j < child.keys.size(); ++j) {
            if (child.keys.at(j) != u"config"_s)
                skills.append(child.keys.at(j), child.children.at(static_cast<size_t>(j)));
        }
        if (!skills.keys.isEmpty() || keepEmptySkills || child.explicitlyDefined)
            out.append(root.keys.at(i), skills);
    }
    return out;
}

QString lineBreakOf(const QString& text) {
    return text.contains(u"\r\n"_s) ? u"\r\n"_s : u"\n"_s;
}

QByteArray editedCodex(const QString& path, const QByteArray& original, const QString& name,
                       const QString& realSkillFile, State target) {
    const CodexText file = codexText(path, original);
    const TomlDocument document = codexDocument(path, file.text);
    const QList<Rule> rules = codexRules(document.root());
    File parsed{Format::codexSkillsConfig, path, true, rules, {}};
    const std::optional<Verdict> now = verdictOf(parsed, name, realSkillFile);
    const State current = now ? now->state : State::on;
    if (current == target)
        return original;

    QString text = file.text;
    QList<Rule> expectedRules = rules;
    if (target == State::off) {
        const QString lineBreak = lineBreakOf(text);
        QString block = u"[[skills.config]]"_s + lineBreak + u"path = "_s + tomlQuoted(realSkillFile) + lineBreak +
                        u"enabled = false"_s + lineBreak;
        if (!text.isEmpty()) {
            if (!text.endsWith(u'\n'))
                text += lineBreak;
            text += lineBreak;
        }
        text += block;
        Rule added;
        added.selector = Rule::Selector::path;
        added.value = FileSystem::resolvingSymlinks(realSkillFile);
        added.state = State::off;
        added.keyText = u"[[skills.config]] path = "_s + tomlQuoted(realSkillFile);
        expectedRules.append(added);
    } else {
        // The entries that turn this skill off and select it alone go, whole: header, selector, switch.
        const QList<TomlStatement>& statements = document.statements();
        const QStringList entryPath{u"skills"_s, u"config"_s};
        struct Block {
            qsizetype firstLine;
            qsizetype lastLine;
        };
        QList<Block> blocks;
        qsizetype entryIndex = -1;
        const TomlNode* entries = codexEntries(document.root());
        for (qsizetype i = 0; i < statements.size(); ++i) {
            const TomlStatement& header = statements.at(i);
            if (header.kind != TomlStatement::Kind::arrayOfTables || header.tablePath != entryPath)
                continue;
            ++entryIndex;
            if (!entries || entryIndex >= qsizetype(entries->children.size()))
                break;
            const CodexEntry entry = codexEntry(entries->children.at(static_cast<size_t>(entryIndex)));
            if (!entry.valid || entry.rule.state != State::off)
                continue;
            const bool selects = entry.rule.selector == Rule::Selector::path ? entry.rule.value == realSkillFile
                                                                             : entry.rule.value == name;
            if (!selects)
                continue;
            qsizetype last = header.lastLine;
            qsizetype j = i + 1;
            for (; j < statements.size() && statements.at(j).kind == TomlStatement::Kind::keyValue; ++j) {
                const TomlStatement& statement = statements.at(j);
                const QString key = statement.key.value(0);
                if (statement.tablePath != entryPath || statement.key.size() != 1 ||
                    (key != u"path"_s && key != u"name"_s && key != u"enabled"_s))
                    throw SkillSwitchError(
                        u"%1 第 %2 行的 [[skills.config]] 还有别的设置，Corvala 不改动它，文件未改动；请手动修改"_s
                            .arg(display(path))
                            .arg(header.firstLine + 1));
                last = statement.lastLine;
            }
            blocks.append({header.firstLine, last});
            expectedRules.removeAll(entry.rule);
        }
        if (blocks.isEmpty())
            throw SkillSwitchError(u"「%1」由 %2 中的 %3 关闭，它也作用于别的 Skill；文件未改动；请手动修改"_s.arg(
                name, display(path), now ? now->keyText : QString()));
        // Line starts, to cut whole lines; a blank line before a block at the end of the file goes with it.
        QList<qsizetype> starts{0};
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (text.at(i) == u'\n')
                starts.append(i + 1);
        }
        const auto lineStart = [&](qsizetype line) { return line < starts.size() ? starts.at(line) : text.size(); };
        for (qsizetype b = blocks.size() - 1; b >= 0; --b) {
            qsizetype begin = lineStart(blocks.at(b).firstLine);
            const qsizetype end = lineStart(blocks.at(b).lastLine + 1);
            const bool atEnd = text.sliced(end).trimmed().isEmpty();
            if (blocks.at(b).firstLine > 0) {
                const qsizetype previous = lineStart(blocks.at(b).firstLine - 1);
                const bool blank = text.mid(previous, begin - previous).trimmed().isEmpty();
                const bool blankAfter =
                    end < text.size() && text.mid(end, lineStart(blocks.at(b).lastLine + 2) - end).trimmed().isEmpty();
                if (blank && (atEnd || blankAfter))
                    begin = previous;
            }
            text.remove(begin, end - begin);
        }
    }

    // Read it back: the same document but for the entry, and the switches as expected.
    try {
        const TomlDocument after = TomlDocument::parse(text);
        if (codexRules(after.root()) != expectedRules ||
            !(withoutSkillsConfig(after.root(), false) == withoutSkillsConfig(document.root(), false)))
            refuseUnsafe(path);
    } catch (const TomlSyntaxError&) {
        throw SkillSwitchError(
            u"%1 中的 skills.config 不是 [[skills.config]] 表的写法，Corvala 无法在其后添加，文件未改动；请手动修改"_s
                .arg(display(path)));
    }
    return file.byteOrderMark + text.toUtf8();
}

std::optional<Verdict> verdictOf(const File& file, const QString& name, const QString& realSkillFile) {
    std::optional<Verdict> verdict;
    for (const Rule& rule : file.rules) {
        bool matches = false;
        switch (rule.selector) {
        case Rule::Selector::name:
            matches = file.format == Format::geminiDisabledList ? rule.value.compare(name, Qt::CaseInsensitive) == 0
                                                                : rule.value == name;
            break;
        case Rule::Selector::pattern:
            matches = wildcardMatches(rule.value, name);
            break;
        case Rule::Selector::path:
            matches = !realSkillFile.isEmpty() && rule.value == realSkillFile;
            break;
        }
        // The last entry that applies decides, for every format that has more than one kind of entry.
        if (matches)
            verdict = Verdict{rule.state, file.path, rule.keyText, rule.selector == Rule::Selector::pattern};
    }
    return verdict;
}

} // namespace

std::optional<Verdict> File::verdictFor(const QString& name, const QString& realSkillFile) const {
    if (!problem.isEmpty())
        return std::nullopt;
    return verdictOf(*this, name, realSkillFile);
}

File parse(Format format, const QString& path, const QByteArray& bytes) {
    File file;
    file.format = format;
    file.path = path;
    file.exists = true;
    try {
        if (isJson(format)) {
            file.rules = jsonRules(format, readJson(format, path, bytes));
        } else {
            const CodexText text = codexText(path, bytes);
            file.rules = codexRules(codexDocument(path, text.text).root());
        }
    } catch (const CorvalaError& error) {
        file.problem = error.description();
    }
    return file;
}

File read(Format format, const QString& path) {
    if (FileSystem::entryType(path) == FileSystem::FileType::notFound || !FileSystem::exists(path)) {
        File file;
        file.format = format;
        file.path = path;
        if (FileSystem::entryType(path) == FileSystem::FileType::symlink)
            file.problem = display(path) + u" 是一个不通的链接"_s;
        return file;
    }
    try {
        return parse(format, path, FileSystem::readFile(path));
    } catch (const CorvalaError& error) {
        File file;
        file.format = format;
        file.path = path;
        file.exists = true;
        file.problem = error.description();
        return file;
    }
}

QByteArray edited(Format format, const QString& path, const QByteArray& bytes, const QString& name,
                  const QString& realSkillFile, State target) {
    if (!canWrite(format, target))
        throw SkillSwitchError(u"%1 没有“%2”这种开关"_s.arg(display(path), stateWord(target)));
    if (isJson(format))
        return editedJson(format, path, bytes, name, realSkillFile, target);
    return editedCodex(path, bytes, name, realSkillFile, target);
}

void write(Format format, const QString& path, const QString& name, const QString& realSkillFile, State target) {
    if (!FileSystem::isDirectory(FileSystem::parentPath(path)))
        throw SkillSwitchError(u"%1 所在的文件夹不存在，Corvala 不会创建它"_s.arg(display(path)));
    const QString destination = FileSystem::writeDestination(path);
    const QString folder = FileSystem::parentPath(destination);
    if (!FileSystem::exists(path)) {
        if (FileSystem::entryType(path) == FileSystem::FileType::symlink)
            throw SkillSwitchError(display(path) + u" 是一个不通的链接，文件未改动"_s);
        const QByteArray created = edited(format, path, {}, name, realSkillFile, target);
        if (created.isEmpty())
            return;
        const FileLock lock(folder);
        if (FileSystem::exists(path))
            throw SkillSwitchError(display(path) + u" 刚被别的程序创建，请重试"_s);
        FileSystem::writeFileAtomically(path, created);
        return;
    }
    // A file nobody may write is the user's way of saying "leave it"; the rename beside it would not ask.
    struct stat info;
    if (::stat(FileSystem::encodedPath(destination).constData(), &info) == 0 && (info.st_mode & 0222) == 0)
        throw SkillSwitchError(display(path) + u" 是只读的，文件未改动"_s);
    SharedFile::edit(path,
                     [&](const QByteArray& bytes) { return edited(format, path, bytes, name, realSkillFile, target); });
}

} // namespace SkillSwitch
