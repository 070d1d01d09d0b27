#include "core/registry/LockFileImport.h"

#include "core/base/CorvalaError.h"
#include "core/registry/RegistrySkillItem.h"
#include "core/registry/SkillSourceLedger.h"
#include "core/skills/SkillContentHash.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace {

// The folder inside the source: "skills/foo/SKILL.md" and "skills/foo/" both name "skills/foo".
QString folderInSource(QString path) {
    if (path.endsWith(u"/SKILL.md"_s))
        path.chop(9);
    else if (path == u"SKILL.md")
        path.clear();
    while (path.endsWith(u'/'))
        path.chop(1);
    while (path.startsWith(u"./"))
        path.remove(0, 2);
    return path;
}

// "owner/name" from "owner/name", "https://github.com/owner/name(.git)" and the like.
QString ownerAndName(const LockFileEntry& entry) {
    if (RegistrySkillItem::isValidSource(entry.source))
        return entry.source;
    static const QRegularExpression address(
        u"^(?:https?://|git@)(?:www\\.)?github\\.com[/:]([^/]+/[^/]+?)(?:\\.git)?/?$"_s);
    for (const QString& text : {entry.sourceUrl, entry.source}) {
        const QRegularExpressionMatch match = address.match(text);
        if (match.hasMatch() && RegistrySkillItem::isValidSource(match.captured(1)))
            return match.captured(1);
    }
    return {};
}

bool isCommit(const QString& ref) {
    static const QRegularExpression hex(u"^[0-9a-f]{40}$"_s);
    return hex.match(ref).hasMatch();
}

} // namespace

QString LockImportResult::stateName(State state) {
    switch (state) {
    case State::recorded:
        return u"recorded"_s;
    case State::alreadyRecorded:
        return u"alreadyRecorded"_s;
    case State::notInstalled:
        return u"notInstalled"_s;
    case State::ambiguous:
        return u"ambiguous"_s;
    case State::unsupported:
        return u"unsupported"_s;
    }
    return {};
}

QString LockImportResult::stateText(State state) {
    switch (state) {
    case State::recorded:
        return u"已记录来源"_s;
    case State::alreadyRecorded:
        return u"已有来源记录"_s;
    case State::notInstalled:
        return u"仓库中没有"_s;
    case State::ambiguous:
        return u"仓库中有多个同名技能"_s;
    case State::unsupported:
        return u"来源无法使用"_s;
    }
    return {};
}

QList<LockFileEntry> LockFileImport::decode(const QByteArray& bytes, const QString& path) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw FileSystemError(path, u"不是 JSON 对象"_s);
    const QJsonValue skills = document.object().value(u"skills"_s);
    if (!skills.isObject() && !skills.isArray())
        throw FileSystemError(path, u"没有 \"skills\""_s);
    QList<std::pair<QString, QJsonObject>> members;
    if (skills.isObject()) {
        const QJsonObject object = skills.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            members.append({it.key(), it.value().toObject()});
    } else {
        for (const QJsonValue& value : skills.toArray())
            members.append({value.toObject().value(u"name"_s).toString(), value.toObject()});
    }
    QList<LockFileEntry> entries;
    for (const auto& [name, object] : members) {
        const auto text = [&object](const char16_t* key) { return object.value(QString::fromUtf16(key)).toString(); };
        LockFileEntry entry;
        entry.name = name;
        entry.source = text(u"source");
        entry.sourceType = text(u"sourceType");
        entry.sourceUrl = text(u"sourceUrl");
        entry.ref = text(u"ref");
        entry.skillPath = text(u"skillPath");
        entry.hash = object.contains(u"computedHash"_s) ? text(u"computedHash") : text(u"skillFolderHash");
        if (!RegistrySkillItem::isValidSkillId(entry.name) || entry.source.isEmpty())
            throw FileSystemError(path, u"条目无法识别："_s + name);
        entries.append(entry);
    }
    return entries;
}

QList<LockImportResult> LockFileImport::import(const QString& root, const QList<SkillItem>& skills,
                                               const QList<LockFileEntry>& entries, bool dryRun) {
    SkillSourceLedger ledger = SkillSourceLedger::load(root);
    QList<LockImportResult> results;
    bool changed = false;
    for (const LockFileEntry& entry : entries) {
        LockImportResult result;
        result.entry = entry;
        QList<const SkillItem*> matches;
        for (const SkillItem& skill : skills) {
            if (skill.directoryName == entry.name)
                matches.append(&skill);
        }
        const QString source = ownerAndName(entry);
        if (matches.size() == 1)
            result.folder = matches.first()->id;
        if (matches.size() > 1) {
            result.state = LockImportResult::State::ambiguous;
        } else if (source.isEmpty()) {
            result.state = LockImportResult::State::unsupported;
        } else if (matches.isEmpty()) {
            result.state = LockImportResult::State::notInstalled;
        } else if (ledger.record(result.folder)) {
            result.state = LockImportResult::State::alreadyRecorded;
        } else {
            result.state = LockImportResult::State::recorded;
            SkillSourceRecord record;
            record.folder = result.folder;
            record.source = source;
            record.skillId = entry.name;
            record.path = folderInSource(entry.skillPath);
            // A branch or tag says nothing about the commit the copy came from; the next check finds out.
            record.commit = isCommit(entry.ref) ? entry.ref : QString();
            record.installedAt = SkillSourceLedger::currentTime();
            record.contentHash = SkillContentHash::compute(matches.first()->sourceURL);
            ledger.insert(record);
            changed = true;
        }
        results.append(result);
    }
    if (changed && !dryRun)
        ledger.save(root);
    return results;
}
