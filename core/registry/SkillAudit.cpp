#include "core/registry/SkillAudit.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Keys and risk words reach the screen: only short plain words pass.
bool isPlainWord(const QString& text) {
    static const QRegularExpression word(u"^[a-z][a-z0-9_-]{0,23}$"_s);
    return word.match(text).hasMatch();
}

std::optional<int> wholeNumber(const QJsonValue& value) {
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (number < 0 || number > 1'000'000 || number != double(qint64(number)))
        return std::nullopt;
    return int(number);
}

int rank(const QString& scanner) {
    static const QStringList known{u"ath"_s, u"socket"_s, u"snyk"_s};
    const qsizetype index = known.indexOf(scanner);
    return index < 0 ? int(known.size()) : int(index);
}

} // namespace

QString ScannerAudit::displayName() const {
    if (scanner == u"ath"_s)
        return u"Gen Agent Trust Hub"_s;
    if (scanner == u"socket"_s)
        return u"Socket"_s;
    if (scanner == u"snyk"_s)
        return u"Snyk"_s;
    return scanner;
}

namespace SkillAudit {

QList<ScannerAudit> parse(const QByteArray& body, const QString& skill) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return {};
    const QJsonValue entry = document.object().value(skill);
    if (!entry.isObject())
        return {};
    QList<ScannerAudit> audits;
    const QJsonObject scanners = entry.toObject();
    for (auto it = scanners.begin(); it != scanners.end(); ++it) {
        if (!it.value().isObject() || !isPlainWord(it.key()))
            continue;
        const QJsonObject result = it.value().toObject();
        ScannerAudit audit;
        audit.scanner = it.key();
        audit.risk = result.value(u"risk"_s).toString().toLower();
        if (!isPlainWord(audit.risk))
            continue;
        audit.alerts = wholeNumber(result.value(u"alerts"_s));
        audit.score = wholeNumber(result.value(u"score"_s));
        const QDateTime analyzed = QDateTime::fromString(result.value(u"analyzedAt"_s).toString(), Qt::ISODateWithMs);
        if (analyzed.isValid())
            audit.analyzedAt = analyzed.toUTC();
        audits.append(audit);
    }
    std::stable_sort(audits.begin(), audits.end(), [](const ScannerAudit& one, const ScannerAudit& other) {
        return rank(one.scanner) != rank(other.scanner) ? rank(one.scanner) < rank(other.scanner)
                                                        : one.scanner < other.scanner;
    });
    return audits;
}

} // namespace SkillAudit
