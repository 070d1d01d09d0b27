#include "core/skills/SkillItem.h"

AuxiliaryEntry::AuxiliaryEntry(QString name, QString url, bool isDirectory)
    : id(url)
    , name(std::move(name))
    , url(std::move(url))
    , isDirectory(isDirectory) {}

SkillItem::SkillItem(QString group, QString directoryName, QString name, QString description, QString sourceURL,
                     QString skillMarkdownURL, QByteArray markdownContent, QList<AuxiliaryEntry> auxiliaryEntries)
    : id(group + QLatin1Char('/') + directoryName)
    , group(std::move(group))
    , directoryName(std::move(directoryName))
    , name(std::move(name))
    , description(std::move(description))
    , sourceURL(std::move(sourceURL))
    , skillMarkdownURL(std::move(skillMarkdownURL))
    , markdownContent(std::move(markdownContent))
    , auxiliaryEntries(std::move(auxiliaryEntries)) {}

size_t qHash(const AuxiliaryEntry& entry, size_t seed) noexcept {
    return qHashMulti(seed, entry.id, entry.name, entry.url, entry.isDirectory);
}

size_t qHash(const SkillItem& skill, size_t seed) noexcept {
    seed = qHashMulti(seed, skill.id, skill.group, skill.directoryName, skill.name, skill.description, skill.sourceURL,
                      skill.skillMarkdownURL, skill.markdownContent, skill.markdownFileSize, skill.isMarkdownTruncated);
    for (const AuxiliaryEntry& entry : skill.auxiliaryEntries)
        seed = qHash(entry, seed);
    return seed;
}
