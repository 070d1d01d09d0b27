#include "core/skills/SkillChecks.h"

#include "core/skills/FrontMatterFields.h"
#include "core/skills/SkillHeaderChecks.h"

#include <QHash>
#include <QHashFunctions>
#include <QSet>

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <optional>
#include <string>

using namespace Qt::StringLiterals;

size_t qHash(const SkillFinding& finding, size_t seed) noexcept {
    return qHashMulti(seed, int(finding.severity), finding.code, finding.message, finding.line, finding.hint);
}

namespace SkillChecks {
namespace {

constexpr qsizetype maximumNameLength = 64;
constexpr qsizetype maximumDescriptionLength = 1024;
constexpr qsizetype maximumCompatibilityLength = 500;

SkillFinding finding(FindingSeverity severity, QString code, QString message, int line, QString hint) {
    return {severity, std::move(code), std::move(message), line, std::move(hint)};
}

bool isDelimiter(QByteArrayView line) {
    if (line.endsWith('\r'))
        line.chop(1);
    return line.trimmed() == QByteArrayView("---");
}

QString fromYaml(const std::string& text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

qsizetype characterCount(const QString& text) {
    return text.size() - std::count_if(text.cbegin(), text.cend(), [](QChar c) { return c.isLowSurrogate(); });
}

// The file line of a node: the front matter starts on the second line.
int lineOf(const YAML::Node& node) {
    const YAML::Mark mark = node.Mark();
    return mark.line < 0 ? 0 : mark.line + 2;
}

// yaml-cpp reads a quoted scalar that never closes as running to the end of the text; real parsers reject it.
std::optional<int> unclosedQuoteLine(QByteArrayView header) {
    int lineNumber = 0;
    qsizetype position = 0;
    while (position < header.size()) {
        qsizetype end = header.indexOf('\n', position);
        if (end < 0)
            end = header.size();
        const QByteArrayView line = header.sliced(position, end - position);
        ++lineNumber;
        const qsizetype colon = line.indexOf(": ");
        const bool topLevel = !line.isEmpty() && line.front() != ' ' && line.front() != '\t' && line.front() != '#';
        if (topLevel && colon > 0) {
            qsizetype valueStart = colon + 2;
            while (valueStart < line.size() && line[valueStart] == ' ')
                ++valueStart;
            if (valueStart < line.size() && (line[valueStart] == '"' || line[valueStart] == '\'')) {
                const char quote = line[valueStart];
                qsizetype i = position + valueStart + 1;
                bool closed = false;
                while (i < header.size()) {
                    const char c = header[i];
                    if (quote == '"' && c == '\\') {
                        i += 2;
                        continue;
                    }
                    if (c == quote) {
                        if (quote == '\'' && i + 1 < header.size() && header[i + 1] == '\'') {
                            i += 2;
                            continue;
                        }
                        closed = true;
                        break;
                    }
                    ++i;
                }
                if (!closed)
                    return lineNumber + 1;
                // Continue after the closing quote's line: a multi-line quoted value is one value.
                const qsizetype nextLine = header.indexOf('\n', i);
                if (nextLine < 0)
                    return std::nullopt;
                lineNumber += int(header.sliced(end, nextLine - end).count('\n'));
                position = nextLine + 1;
                continue;
            }
        }
        position = end + 1;
    }
    return std::nullopt;
}

bool isValidName(const QString& name) {
    if (name.isEmpty() || name.size() > maximumNameLength)
        return false;
    if (name.front() == u'-' || name.back() == u'-' || name.contains(u"--"))
        return false;
    return std::all_of(name.cbegin(), name.cend(),
                       [](QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-'; });
}

const QSet<QString>& formatKeys() {
    static const QSet<QString> keys = {u"name"_s,          u"description"_s, u"license"_s,
                                       u"compatibility"_s, u"metadata"_s,    u"allowed-tools"_s};
    return keys;
}

// The first field of each key in `fields`; later ones are reported as duplicates.
void checkFields(const QList<FrontMatterField>& all, const QString& directoryName, QList<SkillFinding>& findings) {
    QHash<QString, const FrontMatterField*> fields;
    fields.reserve(all.size());
    for (const FrontMatterField& field : all) {
        if (fields.contains(field.key)) {
            findings.append(finding(FindingSeverity::warning, u"duplicate-key"_s,
                                    u"键 \u201c%1\u201d 出现了不止一次"_s.arg(field.key), field.keyLine,
                                    u"删除多余的一行：有的解析器取第一个值，有的取最后一个，有的直接报错。"_s));
            continue;
        }
        fields.insert(field.key, &field);
        if (!formatKeys().contains(field.key))
            findings.append(finding(FindingSeverity::notice, u"unknown-key"_s,
                                    u"键 \u201c%1\u201d 不在 Skill 格式之内"_s.arg(field.key), field.keyLine,
                                    u"部分智能体会忽略它；通用的附加信息可放进 metadata。"_s));
    }

    const auto scalarText = [](const FrontMatterField* field) -> std::optional<QString> {
        if (field->kind == FrontMatterField::Kind::scalar)
            return field->text;
        if (field->kind == FrontMatterField::Kind::null)
            return QString();
        return std::nullopt;
    };

    const auto name = fields.constFind(u"name"_s);
    if (name == fields.constEnd()) {
        findings.append(finding(FindingSeverity::error, u"name-missing"_s, u"缺少 name"_s, 0,
                                u"在 front matter 中加上 name: %1"_s.arg(directoryName)));
    } else if (const std::optional<QString> text = scalarText(*name); !text || text->trimmed().isEmpty()) {
        findings.append(finding(FindingSeverity::error, u"name-missing"_s, u"name 为空或不是文本"_s, (*name)->valueLine,
                                u"写成 name: %1"_s.arg(directoryName)));
    } else if (!isValidName(*text)) {
        findings.append(
            finding(FindingSeverity::error, u"name-invalid"_s, u"name \u201c%1\u201d 不符合格式"_s.arg(*text),
                    (*name)->valueLine,
                    u"只用小写字母、数字和连字符，1–64 个字符，不以连字符开头或结尾，不连用两个连字符。"_s));
    } else if (*text != directoryName) {
        findings.append(finding(FindingSeverity::error, u"name-mismatch"_s,
                                u"name \u201c%1\u201d 与文件夹名 \u201c%2\u201d 不一致"_s.arg(*text, directoryName),
                                (*name)->valueLine,
                                u"把 name 改为 %1，或把文件夹改名为 %2。"_s.arg(directoryName, *text)));
    }

    const auto description = fields.constFind(u"description"_s);
    if (description == fields.constEnd()) {
        findings.append(finding(FindingSeverity::error, u"description-missing"_s, u"缺少 description"_s, 0,
                                u"加上一句 description，说明这个 Skill 做什么、何时使用。"_s));
    } else if (const std::optional<QString> text = scalarText(*description); !text) {
        findings.append(finding(FindingSeverity::error, u"description-not-text"_s, u"description 不是文本"_s,
                                (*description)->valueLine, u"把 description 写成一段文字；含冒号时加引号。"_s));
    } else if (text->trimmed().isEmpty()) {
        findings.append(finding(FindingSeverity::error, u"description-missing"_s, u"description 为空"_s,
                                (*description)->valueLine, u"写一句说明这个 Skill 做什么、何时使用。"_s));
    } else if (const qsizetype length = characterCount(*text); length > maximumDescriptionLength) {
        findings.append(finding(FindingSeverity::error, u"description-too-long"_s,
                                u"description 有 %1 个字符，超过 1024"_s.arg(length), (*description)->valueLine,
                                u"缩短 description，细节放进正文。"_s));
    }

    const auto compatibility = fields.constFind(u"compatibility"_s);
    if (compatibility != fields.constEnd()) {
        const std::optional<QString> text = scalarText(*compatibility);
        if (!text)
            findings.append(finding(FindingSeverity::error, u"compatibility-not-text"_s, u"compatibility 不是文本"_s,
                                    (*compatibility)->valueLine, u"把 compatibility 写成一段文字。"_s));
        else if (const qsizetype length = characterCount(*text); length > maximumCompatibilityLength)
            findings.append(finding(FindingSeverity::error, u"compatibility-too-long"_s,
                                    u"compatibility 有 %1 个字符，超过 500"_s.arg(length), (*compatibility)->valueLine,
                                    u"缩短 compatibility。"_s));
    }

    const auto metadata = fields.constFind(u"metadata"_s);
    if (metadata != fields.constEnd()) {
        if (!(*metadata)->isTextMap)
            findings.append(finding(FindingSeverity::error, u"metadata-not-map"_s,
                                    u"metadata 不是\u201c键: 文本\u201d的映射"_s, (*metadata)->valueLine,
                                    u"metadata 下每行写一个 键: 值，值为文本。"_s));
    }
}

// What yaml-cpp read, in the form the checks take.
QList<FrontMatterField> fieldsOf(const YAML::Node& root) {
    QList<FrontMatterField> fields;
    fields.reserve(qsizetype(root.size()));
    for (auto it = root.begin(); it != root.end(); ++it) {
        const YAML::Node key = it->first;
        const YAML::Node value = it->second;
        FrontMatterField field;
        if (key.IsScalar())
            field.key = fromYaml(key.Scalar());
        field.keyLine = lineOf(key);
        field.valueLine = lineOf(value);
        if (value.IsScalar()) {
            field.kind = FrontMatterField::Kind::scalar;
            field.text = fromYaml(value.Scalar());
        } else if (value.IsNull()) {
            field.kind = FrontMatterField::Kind::null;
        } else if (value.IsMap()) {
            field.isTextMap = true;
            for (auto entry = value.begin(); entry != value.end(); ++entry)
                field.isTextMap =
                    field.isTextMap && entry->first.IsScalar() && (entry->second.IsScalar() || entry->second.IsNull());
        }
        fields.append(std::move(field));
    }
    return fields;
}

QList<SkillFinding> checkedFields(const QList<FrontMatterField>& fields, const QString& directoryName) {
    QList<SkillFinding> findings;
    checkFields(fields, directoryName, findings);
    sortFindings(findings);
    return findings;
}

QList<SkillFinding> checkHeader(const QByteArray& header, const QString& directoryName) {
    // Most headers are a few `key: plain text` lines, which read the same without the parser and cost a fraction.
    if (std::optional<QList<SkillFinding>> findings = checkPlainHeader(header, directoryName))
        return *std::move(findings);
    return checkHeaderWithYaml(header, directoryName);
}

} // namespace

QList<SkillFinding> checkDocument(QByteArrayView bytes, ReadOutcome outcome, const QString& directoryName) {
    if (outcome == ReadOutcome::unreadable)
        return {finding(FindingSeverity::error, u"skill-md-unreadable"_s, u"SKILL.md 无法读取"_s, 0,
                        u"检查文件的权限，以及它是否是普通文件。"_s)};
    if (outcome == ReadOutcome::notUtf8)
        return {finding(FindingSeverity::error, u"skill-md-not-utf8"_s, u"SKILL.md 不是有效的 UTF-8"_s, 0,
                        u"用 UTF-8 编码重新保存这个文件。"_s)};
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes = bytes.sliced(3);
    if (bytes.trimmed().isEmpty())
        return {finding(FindingSeverity::error, u"skill-md-empty"_s, u"SKILL.md 是空的"_s, 0,
                        u"写上以 --- 包围的 front matter（name 和 description）和正文。"_s)};

    const qsizetype firstEnd = bytes.indexOf('\n');
    if (!isDelimiter(firstEnd < 0 ? bytes : bytes.first(firstEnd)))
        return {finding(FindingSeverity::error, u"frontmatter-missing"_s, u"没有 front matter"_s, 1,
                        u"在文件开头加上 ---、name: …、description: …、---。"_s)};

    // The header runs from the second line up to the next delimiter line.
    const qsizetype headerStart = firstEnd + 1;
    qsizetype position = headerStart;
    qsizetype headerEnd = -1;
    while (position < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', position);
        if (end < 0)
            end = bytes.size();
        if (isDelimiter(bytes.sliced(position, end - position))) {
            headerEnd = position;
            break;
        }
        position = end + 1;
    }
    if (headerEnd < 0)
        return {finding(FindingSeverity::error, u"frontmatter-unclosed"_s, u"front matter 没有结束的 --- 行"_s, 1,
                        u"在 front matter 之后单独写一行 ---。"_s)};

    QByteArray header = bytes.sliced(headerStart, headerEnd - headerStart).toByteArray();
    if (header.contains('\r'))
        header.replace("\r\n", "\n");

    // A reload checks every skill again, and a YAML parse costs more than the rest of a skill's scan: front
    // matters seen before (almost all of them) are answered from what this thread found last time.
    thread_local QHash<QByteArray, QList<SkillFinding>> known;
    QByteArray key = directoryName.toUtf8() + '\n' + header;
    if (const auto found = known.constFind(key); found != known.constEnd())
        return *found;
    if (known.size() > 100000)
        known.clear();
    QList<SkillFinding> findings = checkHeader(header, directoryName);
    known.insert(std::move(key), findings);
    return findings;
}

QList<SkillFinding> checkHeaderWithYaml(const QByteArray& header, const QString& directoryName) {
    QList<SkillFinding> findings;
    if (const std::optional<int> line = unclosedQuoteLine(header)) {
        findings.append(finding(FindingSeverity::error, u"yaml-syntax"_s, u"YAML 错误：引号没有闭合"_s, *line,
                                u"补上结尾的引号。"_s));
        return findings;
    }

    YAML::Node root;
    try {
        root = YAML::Load(header.toStdString());
    } catch (const YAML::Exception& error) {
        const int line = error.mark.line < 0 ? 1 : error.mark.line + 2;
        const QString column = error.mark.column < 0 ? QString() : u"第 %1 列，"_s.arg(error.mark.column + 1);
        QString hint = u"含有 \u201c: \u201d 或 \u201c #\u201d 的值要用引号包起来；缩进只用空格。"_s;
        findings.append(finding(FindingSeverity::error, u"yaml-syntax"_s,
                                u"YAML 错误：%1%2"_s.arg(column, fromYaml(error.msg)), line, std::move(hint)));
        return findings;
    }
    if (!root.IsMap()) {
        findings.append(finding(FindingSeverity::error, u"frontmatter-not-map"_s,
                                u"front matter 不是\u201c键: 值\u201d的映射"_s, 2,
                                u"front matter 的每行写成 键: 值。"_s));
        return findings;
    }
    return checkedFields(fieldsOf(root), directoryName);
}

std::optional<QList<FrontMatterField>> yamlFields(const QByteArray& header) {
    try {
        const YAML::Node root = YAML::Load(header.toStdString());
        if (root.IsMap())
            return fieldsOf(root);
    } catch (const YAML::Exception&) {
    }
    return std::nullopt;
}

std::optional<QList<SkillFinding>> checkPlainHeader(QByteArrayView header, const QString& directoryName) {
    const std::optional<QList<FrontMatterField>> fields = FrontMatterFields::readPlain(header);
    if (!fields)
        return std::nullopt;
    return checkedFields(*fields, directoryName);
}

QList<QList<SkillFinding>> checkDirectoryNames(const QList<QString>& directoryNames, const QList<QString>& groups) {
    QHash<QString, QStringList> groupsByName;
    for (qsizetype i = 0; i < directoryNames.size(); ++i)
        groupsByName[directoryNames[i]].append(groups.value(i));
    QList<QList<SkillFinding>> result(directoryNames.size());
    for (qsizetype i = 0; i < directoryNames.size(); ++i) {
        const QStringList& sharing = groupsByName.value(directoryNames[i]);
        if (sharing.size() < 2)
            continue;
        QStringList others = sharing;
        others.removeOne(groups.value(i));
        result[i].append(
            finding(FindingSeverity::warning, u"duplicate-directory-name"_s,
                    u"分组 %1 中也有名为 \u201c%2\u201d 的 Skill"_s.arg(others.join(u"、"_s), directoryNames[i]), 0,
                    u"智能体的 skills 文件夹是平的，同名的两个 Skill 不能同时启用；给其中一个改名。"_s));
    }
    return result;
}

SkillFinding nestedSkillFinding(const QString& folderName) {
    return finding(FindingSeverity::warning, u"nested-skill"_s,
                   u"子文件夹 \u201c%1\u201d 里还有一个 SKILL.md"_s.arg(folderName), 0,
                   u"多数智能体只读一层：把它移到分组下成为独立的 Skill。"_s);
}

QString severityCode(FindingSeverity severity) {
    switch (severity) {
    case FindingSeverity::error:
        return u"error"_s;
    case FindingSeverity::warning:
        return u"warning"_s;
    case FindingSeverity::notice:
        break;
    }
    return u"notice"_s;
}

QString severityText(FindingSeverity severity) {
    switch (severity) {
    case FindingSeverity::error:
        return u"错误"_s;
    case FindingSeverity::warning:
        return u"警告"_s;
    case FindingSeverity::notice:
        break;
    }
    return u"提示"_s;
}

std::optional<FindingSeverity> worstSeverity(const QList<SkillFinding>& sortedFindings) {
    if (sortedFindings.isEmpty())
        return std::nullopt;
    return sortedFindings.first().severity;
}

void sortFindings(QList<SkillFinding>& findings) {
    std::stable_sort(findings.begin(), findings.end(), [](const SkillFinding& a, const SkillFinding& b) {
        if (a.severity != b.severity)
            return int(a.severity) < int(b.severity);
        return a.line < b.line;
    });
}

} // namespace SkillChecks
