#include "core/registry/RegistrySkillItem.h"

using namespace Qt::StringLiterals;

QString RegistryLeaderboard::rawValue() const {
    switch (m_value) {
    case allTime:
        return u"all-time"_s;
    case trending:
        return u"trending"_s;
    case hot:
        return u"hot"_s;
    }
    return {};
}

QString RegistryLeaderboard::title() const {
    switch (m_value) {
    case allTime:
        return u"All Time"_s;
    case trending:
        return u"Trending (24h)"_s;
    case hot:
        return u"Hot"_s;
    }
    return {};
}

QString RegistryLeaderboard::systemImage() const {
    switch (m_value) {
    case allTime:
        return u"trophy"_s;
    case trending:
        return u"chart.line.uptrend.xyaxis"_s;
    case hot:
        return u"flame"_s;
    }
    return {};
}

QList<RegistryLeaderboard> RegistryLeaderboard::allCases() {
    return {allTime, trending, hot};
}

std::optional<RegistryLeaderboard> RegistryLeaderboard::fromRawValue(QStringView rawValue) {
    for (const RegistryLeaderboard leaderboard : allCases()) {
        if (leaderboard.rawValue() == rawValue)
            return leaderboard;
    }
    return std::nullopt;
}

size_t qHash(RegistryLeaderboard leaderboard, size_t seed) noexcept {
    return qHash(static_cast<int>(RegistryLeaderboard::Value(leaderboard)), seed);
}

namespace {

QString environmentOr(const char* name, const QString& fallback) {
    const QString value = qEnvironmentVariable(name).trimmed();
    return value.isEmpty() ? fallback : value;
}

QString withoutTrailingSlashes(QString text) {
    while (text.endsWith(u'/'))
        text.chop(1);
    return text;
}

QString withTrailingSlash(const QString& text) {
    return withoutTrailingSlashes(text) + u'/';
}

} // namespace

RegistryEndpoints RegistryEndpoints::defaults() {
    RegistryEndpoints endpoints;
    endpoints.auditURL = QStringLiteral("https://add-skill.vercel.sh/audit");
    return endpoints;
}

const char* const RegistryEndpoints::registryVariable = "CORVALA_REGISTRY_URL";
const char* const RegistryEndpoints::codeHostVariable = "CORVALA_GITHUB_URL";
const char* const RegistryEndpoints::rawVariable = "CORVALA_RAW_URL";

RegistryEndpoints RegistryEndpoints::fromEnvironment() {
    return resolve({});
}

RegistryEndpoints RegistryEndpoints::resolve(const RegistryEndpoints& mirrors) {
    const RegistryEndpoints fallback = defaults();
    const auto chosen = [](const QString& mirror, const QString& standard) {
        return mirror.trimmed().isEmpty() ? standard : mirror.trimmed();
    };
    RegistryEndpoints endpoints = fallback;
    endpoints.registryBaseURL = withoutTrailingSlashes(
        environmentOr(registryVariable, chosen(mirrors.registryBaseURL, fallback.registryBaseURL)));
    // The audit service judges skills.sh's skills: another registry has none from it unless one is named.
    if (endpoints.registryBaseURL != fallback.registryBaseURL)
        endpoints.auditURL.clear();
    if (qEnvironmentVariableIsSet("CORVALA_AUDIT_URL"))
        endpoints.auditURL = qEnvironmentVariable("CORVALA_AUDIT_URL").trimmed();
    endpoints.codeHostWebOrigin = withTrailingSlash(
        environmentOr(codeHostVariable, chosen(mirrors.codeHostWebOrigin, fallback.codeHostWebOrigin)));
    endpoints.codeHostRawOrigin = withTrailingSlash(
        environmentOr(rawVariable, chosen(mirrors.codeHostRawOrigin, fallback.codeHostRawOrigin)));
    return endpoints;
}

bool RegistryEndpoints::overriddenByEnvironment(const char* variable) {
    return !qEnvironmentVariable(variable).trimmed().isEmpty();
}

std::optional<QString> RegistryEndpoints::mirrorProblem(const QString& address) {
    const QString text = address.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative())
        return u"不是完整的网址：%1"_s.arg(text);
    // The address becomes part of git's clone address and of every request: nothing in it may change what they do.
    if (url.scheme() != u"https"_s && url.scheme() != u"http"_s)
        return u"只支持 http:// 或 https:// 地址：%1"_s.arg(text);
    if (url.host().isEmpty())
        return u"不是完整的网址：%1"_s.arg(text);
    if (!url.userName().isEmpty() || !url.password().isEmpty() || url.hasQuery() || url.hasFragment())
        return u"地址中不能带用户名、密码、查询参数或 #：%1"_s.arg(text);
    return std::nullopt;
}

RegistrySkillItem::RegistrySkillItem(std::optional<QString> id, QString source, QString skillId, QString name,
                                     qint64 installs, bool isOfficial)
    : source(std::move(source))
    , skillId(std::move(skillId))
    , name(std::move(name))
    , installs(installs)
    , isOfficial(isOfficial) {
    this->id = id ? *id : this->source + u'/' + this->skillId;
}

QString RegistrySkillItem::formattedInstalls() const {
    if (installs > 999'999)
        return QString::asprintf("%.1fM", double(installs) / 1'000'000.0);
    if (installs < 1'000)
        return QString::number(installs);
    return QString::asprintf("%.1fK", double(installs) / 1'000.0);
}

std::optional<QUrl> RegistrySkillItem::githubURL() const {
    return githubURL(RegistryEndpoints::fromEnvironment().codeHostWebOrigin);
}

std::optional<QUrl> RegistrySkillItem::githubURL(const QString& codeHostWebOrigin) const {
    if (!hasValidSource())
        return std::nullopt;
    const QUrl url(codeHostWebOrigin + source, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative())
        return std::nullopt;
    return url;
}

bool RegistrySkillItem::isValidSource(QStringView source) {
    const qsizetype slash = source.indexOf(u'/');
    if (slash < 0)
        return false;
    const auto validPart = [](QStringView part) {
        if (part.isEmpty() || part == u"." || part == u".." || part.startsWith(u'-'))
            return false;
        for (const QChar c : part) {
            const char16_t u = c.unicode();
            const bool allowed = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') ||
                                 u == u'.' || u == u'-' || u == u'_';
            if (!allowed)
                return false;
        }
        return true;
    };
    return validPart(source.left(slash)) && validPart(source.mid(slash + 1));
}

bool RegistrySkillItem::isValidSkillId(QStringView skillId) {
    if (skillId.isEmpty() || skillId.startsWith(u'.'))
        return false;
    for (const QChar c : skillId) {
        const char16_t u = c.unicode();
        // A name that cannot be shown or typed is no name for a folder: controls (C0, DEL, C1 with NEL), the
        // Unicode line and paragraph separators, and the bidirectional controls that make a name read in another
        // order than its letters.
        const bool control = u < 0x20 || (u >= 0x7f && u <= 0x9f);
        const bool lineBreak = u == 0x2028 || u == 0x2029;
        const bool bidi =
            u == 0x061c || u == 0x200e || u == 0x200f || (u >= 0x202a && u <= 0x202e) || (u >= 0x2066 && u <= 0x2069);
        if (c == u'/' || control || lineBreak || bidi)
            return false;
    }
    return true;
}

bool RegistrySkillItem::isValidGroupName(QStringView group) {
    // ".." anywhere, not only as the whole name: a group is also a path component of every record.
    return isValidSkillId(group) && !group.contains(u"..");
}

size_t qHash(const RegistrySkillItem& item, size_t seed) noexcept {
    return qHashMulti(seed, item.id, item.source, item.skillId, item.name, item.installs, item.isOfficial);
}

QString SkillRegistryError::description() const {
    switch (m_kind) {
    case Kind::networkError:
        return u"网络请求失败："_s + m_payload;
    case Kind::decodingError:
        return u"解析技能市场数据失败："_s + m_payload;
    case Kind::alreadyExists:
        return u"目标目录已存在，已取消覆盖："_s + m_payload;
    case Kind::gitCloneFailed:
        return u"克隆仓库失败："_s + m_payload;
    case Kind::skillNotFoundInRepository:
        return u"在源仓库中未找到包含 SKILL.md 的目录（"_s + m_payload + u"）。"_s;
    case Kind::invalidURL:
        return u"无效的技能市场请求地址。"_s;
    case Kind::invalidGroupName:
        return u"无效的分组名称，不能包含路径分隔符或 '.'。"_s;
    case Kind::skillFileTooLarge:
        return u"SKILL.md 过大（"_s + m_payload + u"），超过 2 MiB 的上限，已取消安装。"_s;
    case Kind::refusedAfterReview:
        return u"发现可疑内容，已取消安装。"_s;
    case Kind::changedSinceReview:
        return u"源仓库中的技能在检查之后有了变化，已取消安装；请重新查看检查结果。"_s;
    }
    return {};
}
