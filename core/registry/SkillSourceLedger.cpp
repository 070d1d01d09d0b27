#include "core/registry/SkillSourceLedger.h"

#include "core/fs/BeneathPath.h"
#include "core/fs/FileLock.h"
#include "core/fs/FileSystem.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>

using namespace Qt::StringLiterals;

namespace {

const QString skillsKey = u"skills"_s;
const QString versionKey = u"version"_s;

QString quoted(const QString& text) {
    return u"\u201c"_s + text + u"\u201d"_s;
}

QString linkedDescription(const QString& path) {
    return path + u"（是软链接，Corvala 不会经由它读写）"_s;
}

} // namespace

QString SkillSourceError::description() const {
    switch (m_kind) {
    case Kind::recordFileUnusable:
        return u"来源记录文件无法使用："_s + m_payload + u"。请修复或移走它；在此之前 Corvala 不会改写它。"_s;
    case Kind::notRecorded:
        return u"没有 "_s + m_payload + u" 的来源记录，请先关联来源。"_s;
    case Kind::alreadyRecorded:
        return m_payload + u" 已有来源记录。"_s;
    case Kind::folderMissing:
        return u"技能文件夹不存在："_s + m_payload;
    case Kind::modifiedLocally:
        return m_payload + u" 有本地修改，未覆盖。确认要丢弃本地修改时请选择“覆盖本地修改”。"_s;
    case Kind::removedUpstream:
        return u"源仓库中已没有这个技能（"_s + m_payload + u"）。"_s;
    case Kind::changedSincePreview:
        return u"查看变更之后源仓库又有了新的提交，请重新查看 "_s + m_payload + u" 的变更。"_s;
    case Kind::differsFromSource:
        return m_payload + u" 与来源中的文件夹不一致，未记录来源。"_s;
    }
    return {};
}

QString SkillSourceLedger::filePath(const QString& root) {
    return FileSystem::appendingPath(FileSystem::standardizedPath(root), fileName());
}

QDateTime SkillSourceLedger::currentTime() {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    return now.addMSecs(-now.time().msec());
}

SkillSourceLedger SkillSourceLedger::load(const QString& root) {
    const QString path = filePath(root);
    int error = 0;
    const FileSystem::FileType type = FileSystem::entryType(path, &error);
    if (type == FileSystem::FileType::notFound && error == 0)
        return {};
    // The file travels with the repository, so a clone can bring a link in its place that leads to another
    // program's file; every save would rewrite that file. A link is refused before it is even read.
    if (type == FileSystem::FileType::symlink)
        throw SkillSourceError(SkillSourceError::Kind::recordFileUnusable, linkedDescription(path));
    QByteArray bytes;
    try {
        bytes = FileSystem::readFile(path);
    } catch (const FileSystemError& failure) {
        throw SkillSourceError(SkillSourceError::Kind::recordFileUnusable, failure.description());
    }
    return decode(bytes, path);
}

SkillSourceLedger SkillSourceLedger::decode(const QByteArray& bytes, const QString& path) {
    const auto unusable = [&](const QString& why) {
        return SkillSourceError(SkillSourceError::Kind::recordFileUnusable, path + u"（"_s + why + u"）"_s);
    };
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw unusable(parseError.errorString() + u"，位置 "_s + QString::number(parseError.offset));
    if (!document.isObject())
        throw unusable(u"不是 JSON 对象"_s);
    SkillSourceLedger ledger;
    ledger.m_document = document.object();
    const QJsonValue skills = ledger.m_document.value(skillsKey);
    // Every file this class writes holds "skills"; another program's JSON object (settings copied or linked
    // here) must be left alone, not grow our members. Only "{}" passes without them: an empty record.
    const QJsonValue version = ledger.m_document.value(versionKey);
    if ((skills.isUndefined() && !ledger.m_document.isEmpty()) || (!version.isUndefined() && !version.isDouble()))
        throw unusable(u"不是来源记录文件"_s);
    if (skills.isUndefined())
        return ledger;
    if (!skills.isObject())
        throw unusable(u"\"skills\" 不是对象"_s);
    const QJsonObject entries = skills.toObject();
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (!it.value().isObject())
            throw unusable(quoted(it.key()) + u" 不是对象"_s);
        const QJsonObject entry = it.value().toObject();
        const auto text = [&](const QString& key, bool required) {
            const QJsonValue value = entry.value(key);
            if (value.isString())
                return value.toString();
            if (required || !value.isUndefined())
                throw unusable(quoted(it.key()) + u" 的 \""_s + key + u"\" 不是字符串"_s);
            return QString();
        };
        SkillSourceRecord record;
        record.folder = it.key();
        record.source = text(u"source"_s, true);
        record.skillId = text(u"skillId"_s, true);
        record.path = text(u"path"_s, false);
        record.commit = text(u"commit"_s, true);
        record.contentHash = text(u"contentHash"_s, true);
        const QString installedAt = text(u"installedAt"_s, false);
        record.installedAt = QDateTime::fromString(installedAt, Qt::ISODate);
        if (!installedAt.isEmpty() && !record.installedAt.isValid())
            throw unusable(quoted(it.key()) + u" 的 \"installedAt\" 不是时间"_s);
        ledger.m_records.insert(record.folder, record);
    }
    return ledger;
}

std::optional<SkillSourceRecord> SkillSourceLedger::record(const QString& folder) const {
    const auto found = m_records.constFind(folder);
    if (found == m_records.cend())
        return std::nullopt;
    return *found;
}

void SkillSourceLedger::insert(const SkillSourceRecord& record) {
    m_records.insert(record.folder, record);
}

void SkillSourceLedger::remove(const QString& folder) {
    m_records.remove(folder);
}

QByteArray SkillSourceLedger::encode() const {
    QJsonObject document = m_document;
    const QJsonObject previous = document.value(skillsKey).toObject();
    QJsonObject skills;
    for (const SkillSourceRecord& record : m_records) {
        // Starting from what was there keeps members a later version may have added.
        QJsonObject entry = previous.value(record.folder).toObject();
        entry.insert(u"source"_s, record.source);
        entry.insert(u"skillId"_s, record.skillId);
        entry.insert(u"path"_s, record.path);
        entry.insert(u"commit"_s, record.commit);
        entry.insert(u"contentHash"_s, record.contentHash);
        if (record.installedAt.isValid())
            entry.insert(u"installedAt"_s, record.installedAt.toUTC().toString(Qt::ISODate));
        else
            entry.remove(u"installedAt"_s);
        skills.insert(record.folder, entry);
    }
    document.insert(skillsKey, skills);
    if (!document.contains(versionKey))
        document.insert(versionKey, 1);
    // QJsonObject keeps its members sorted by key, so the file comes out sorted at every level.
    return QJsonDocument(document).toJson(QJsonDocument::Indented);
}

void SkillSourceLedger::save(const QString& root) const {
    // Written only as a file of its own right in the root: never through a link, which load() refuses too
    // but may have appeared since.
    const QString path = filePath(root);
    if (BeneathPath::entryType(root, fileName()) == FileSystem::FileType::symlink)
        throw SkillSourceError(SkillSourceError::Kind::recordFileUnusable, linkedDescription(path));
    FileSystem::writeFileAtomically(path, encode());
}

void SkillSourceLedger::change(const QString& root, const std::function<void(SkillSourceLedger&)>& apply) {
    // The folder, not a lock file beside the record: nothing of ours ends up in the repository's commits.
    const FileLock lock(FileSystem::standardizedPath(root));
    SkillSourceLedger ledger = load(root);
    apply(ledger);
    ledger.save(root);
}
