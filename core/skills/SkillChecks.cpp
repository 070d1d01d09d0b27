#include "core/skills/SkillChecks.h"

#include "core/skills/SkillFrontMatter.h"
#include "core/skills/SkillHeaderChecks.h"

#include <QHash>
#include <QHashFunctions>
#include <QSet>

#include <algorithm>
#include <optional>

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

qsizetype characterCount(const QString& text) {
    return text.size() - std::count_if(text.cbegin(), text.cend(), [](QChar c) { return c.isLowSurrogate(); });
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

QList<SkillFinding> checkedFields(const QList<FrontMatterField>& fields, const QString& directoryName) {
    QList<SkillFinding> findings;
    checkFields(fields, directoryName, findings);
    sortFindings(findings);
    return findings;
}

// The findings of a header as the one reader read it.
QList<SkillFinding> findingsOf(const SkillFrontMatter::Reading& reading, const QString& directoryName) {
    using Status = SkillFrontMatter::Reading::Status;
    switch (reading.status) {
    case Status::mapping:
        return checkedFields(reading.fields, directoryName);
    case Status::unclosedQuote:
        return {finding(FindingSeverity::error, u"yaml-syntax"_s, u"YAML 错误：引号没有闭合"_s, reading.errorLine,
                        u"补上结尾的引号。"_s)};
    case Status::syntaxError: {
        const QString column = reading.errorColumn < 0 ? QString() : u"第 %1 列，"_s.arg(reading.errorColumn + 1);
        return {finding(FindingSeverity::error, u"yaml-syntax"_s,
                        u"YAML 错误：%1%2"_s.arg(column, reading.errorMessage), reading.errorLine,
                        u"含有 \u201c: \u201d 或 \u201c #\u201d 的值要用引号包起来；缩进只用空格。"_s)};
    }
    case Status::notMapping:
        break;
    }
    return {finding(FindingSeverity::error, u"frontmatter-not-map"_s, u"front matter 不是\u201c键: 值\u201d的映射"_s, 2,
                    u"front matter 的每行写成 键: 值。"_s)};
}

} // namespace

QList<SkillFinding> checkDocument(QByteArrayView bytes, ReadOutcome outcome, const QString& directoryName) {
    return checkLocatedDocument(bytes, SkillFrontMatter::locate(bytes), outcome, directoryName);
}

QList<SkillFinding> checkLocatedDocument(QByteArrayView bytes, const SkillFrontMatter::Location& location,
                                         ReadOutcome outcome, const QString& directoryName) {
    if (outcome == ReadOutcome::unreadable)
        return {finding(FindingSeverity::error, u"skill-md-unreadable"_s, u"SKILL.md 无法读取"_s, 0,
                        u"检查文件的权限，以及它是否是普通文件。"_s)};
    if (outcome == ReadOutcome::notUtf8)
        return {finding(FindingSeverity::error, u"skill-md-not-utf8"_s, u"SKILL.md 不是有效的 UTF-8"_s, 0,
                        u"用 UTF-8 编码重新保存这个文件。"_s)};
    switch (location.shape) {
    case SkillFrontMatter::Location::Shape::missing:
        if (bytes.startsWith("\xEF\xBB\xBF"))
            bytes = bytes.sliced(3);
        if (bytes.trimmed().isEmpty())
            return {finding(FindingSeverity::error, u"skill-md-empty"_s, u"SKILL.md 是空的"_s, 0,
                            u"写上以 --- 包围的 front matter（name 和 description）和正文。"_s)};
        return {finding(FindingSeverity::error, u"frontmatter-missing"_s, u"没有 front matter"_s, 1,
                        u"在文件开头加上 ---、name: …、description: …、---。"_s)};
    case SkillFrontMatter::Location::Shape::unclosed:
        return {finding(FindingSeverity::error, u"frontmatter-unclosed"_s, u"front matter 没有结束的 --- 行"_s, 1,
                        u"在 front matter 之后单独写一行 ---。"_s)};
    case SkillFrontMatter::Location::Shape::closed:
        break;
    }

    // Findings depend on the folder's name too; most headers were seen before with the same folder.
    thread_local QHash<QByteArray, QList<SkillFinding>> known;
    QByteArray key = directoryName.toUtf8() + '\n' + location.header;
    if (const auto found = known.constFind(key); found != known.constEnd())
        return *found;
    if (known.size() > 100000)
        known.clear();
    QList<SkillFinding> findings = findingsOf(SkillFrontMatter::read(location.header), directoryName);
    known.insert(std::move(key), findings);
    return findings;
}

QList<SkillFinding> checkHeaderWithYaml(const QByteArray& header, const QString& directoryName) {
    return findingsOf(SkillFrontMatter::readWithParser(header), directoryName);
}

std::optional<QList<FrontMatterField>> yamlFields(const QByteArray& header) {
    SkillFrontMatter::Reading reading = SkillFrontMatter::readWithParser(header);
    if (reading.status != SkillFrontMatter::Reading::Status::mapping)
        return std::nullopt;
    return std::move(reading.fields);
}

std::optional<QList<SkillFinding>> checkPlainHeader(QByteArrayView header, const QString& directoryName) {
    const std::optional<QList<FrontMatterField>> fields = SkillFrontMatter::readPlain(header);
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
