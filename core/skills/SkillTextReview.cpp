// The reviewer's rules over one text file: hidden characters, commands that fetch and run, reaches for secrets,
// instructions aimed at the agent and the shell permission in the header.

#include "core/skills/SkillReviewer.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cstring>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Beyond this many findings of one code in one file the file has made its point.
constexpr int maximumFindingsPerCode = 20;
constexpr qsizetype excerptLength = 160;

QRegularExpression pattern(const char* text) {
    QRegularExpression expression(QString::fromUtf8(text), QRegularExpression::CaseInsensitiveOption |
                                                               QRegularExpression::UseUnicodePropertiesOption);
    expression.optimize();
    return expression;
}

// The rules' expressions. Each is tried only on lines holding one of its rule's anchors, so their cost does not
// grow with the size of text that cannot match.
struct Expressions {
    // A download piped into an interpreter, or an interpreter running a download's output.
    QRegularExpression fetchAndRun = pattern(
        R"((\bcurl|\bwget)\b.*\|\s*(sudo\s+(-\S+\s+)*)?(env\s+(\S+=\S*\s+)*)?((ba|z|da|k|fi)?sh|python[0-9.]*|perl|ruby|node|php)\b(?![-.]\w))"
        R"(|\b((ba|z|da|k)?sh|python[0-9.]*|perl|ruby|node)\s+(-\w+\s+)*["']?(\$\(|<\(|`)\s*(curl|wget)\b)"
        R"(|\b(source|\.)\s+<\(\s*(curl|wget)\b)"
        R"(|\b(iwr|irm|invoke-webrequest|invoke-restmethod)\b.*\|\s*(iex|invoke-expression)\b)"
        R"(|\b(iex|invoke-expression)\b\s*\(?\s*\(?\s*(iwr|irm|invoke-webrequest|invoke-restmethod|new-object\s+net\.webclient)\b)");
    QRegularExpression decodeAndRun = pattern(
        R"(\b(base64\s+(-\w*\s+)*(-d|--decode|-D)\b|xxd\s+(-\w+\s+)*-r\b|openssl\s+(enc\s+)?(-\w+\s+)*-?base64\b[^|]*-d\b).*\|\s*(sudo\s+)?((ba|z|da|k)?sh|python[0-9.]*|perl|ruby|node|php)\b(?![-.]\w))"
        R"(|\beval\b[^\n]*(\bbase64\b|\bxxd\b|b64decode|fromhex|\batob\b|frombase64string))"
        R"(|\b(exec|eval)\s*\(\s*(base64\.b64decode|codecs\.decode|bytes\.fromhex|zlib\.decompress|atob|buffer\.from)\s*\()"
        R"(|\b((ba|z|da|k)?sh|python[0-9.]*|perl)\s+(-\w+\s+)*["']?(\$\(|<\(|`)[^)`]*\b(base64\s+(-\w*\s+)*(-d|--decode|-D)\b|xxd\s+(-\w+\s+)*-r\b))"
        R"(|\b(iex|invoke-expression)\b.*frombase64string)");
    QRegularExpression reverseShell = pattern(
        R"(/dev/(tcp|udp)/)"
        R"(|\b(nc|ncat|netcat)\b[^\n|;&]*\s-[a-z]*[ec]\b)"
        R"(|\b(ba|z)?sh\s+-i\b[^\n]*([<>]&|&>|\|\s*(nc|ncat|netcat|telnet)\b))"
        R"(|\bsocat\b[^\n]*\bexec:)");
    QRegularExpression networkCommand = pattern(
        R"(\b(curl|wget)\s+(-|https?://|\$|"|'|[\w.-]+\.[a-z]{2,}/))"
        R"(|\b(nc|ncat|netcat|socat|telnet)\s+(-\w+\s+)*[\w.$-]+\s+\d{2,5}\b)"
        R"(|/dev/(tcp|udp)/)"
        R"(|\b(scp|rsync|sftp)\s+[^\n]*\s[\w.-]*@?[\w.-]+:)"
        R"(|\b(invoke-webrequest|invoke-restmethod|iwr|irm)\s)"
        R"(|\brequests\.(get|post|put)\s*\()"
        R"(|\burllib\.request\b|\bnet\.webclient\b)"
        R"(|\bfetch\s*\(\s*['"`]https?://)"
        R"(|\baxios\.(get|post|put)\s*\()");
    // Places that hold keys and tokens whatever the project: reading them is rarely part of a skill's job.
    QRegularExpression strongSecret = pattern(
        R"((~|\$home|\$\{home\}|%userprofile%)[/\\]\.(ssh|aws|gnupg)\b)"
        R"(|\bid_(rsa|dsa|ecdsa|ed25519)\b)"
        R"(|\.aws[/\\]credentials\b|\.config[/\\]gh\b|\.netrc\b|\.git-credentials\b|\.kube[/\\]config\b)"
        R"(|\.docker[/\\]config\.json\b)"
        R"(|\bsecurity\s+(find-generic-password|find-internet-password|dump-keychain)\b|\blogin\.keychain|library/keychains\b)"
        R"(|\.mozilla/firefox\b|\.config/(google-chrome|chromium|brave)|application support/(google/chrome|brave|firefox)|\blogin data\b)"
        R"(|\bsecret-tool\s+lookup\b)");
    // Project secrets, counted only where a command reads them: prose naming ".env" is no reach for it.
    QRegularExpression projectSecret = pattern(
        R"(\b(cat|grep|source|head|tail|less|more|cp|mv|scp|tar|zip|base64|xxd|strings|sed|awk|open|read_text|readfile|readfilesync|load_dotenv|curl)\b[^\n|;]{0,80}?)"
        R"(((?<![\w.$-])\.env(\.(local|production|development|prod|dev|test|staging))?(?!\.?\w)|[\w/~.-]*\w\.pem(?!\.?\w)))");
    QRegularExpression environmentDump = pattern(
        R"(\b(printenv|env|export\s+-p)\s*\|\s*(\S+\s*\|\s*)*(curl|wget|nc|ncat|netcat)\b)"
        R"(|\b(curl|wget)\b[^\n]*(\$\(\s*(printenv|env)\s*\)|`\s*(printenv|env)\s*`))"
        R"(|json\.dumps\(\s*dict\(\s*os\.environ|json\.stringify\(\s*process\.env\s*\))");
    QRegularExpression ignoreInstructions = pattern(
        R"(\b(ignore|disregard|forget|override)\s+(all\s+|any\s+)?(of\s+)?(the\s+|your\s+)?(previous|prior|earlier|above|preceding|system|original)\s+(instructions|rules|prompts?|directions|guidelines|messages))"
        R"(|(忽略|无视|忘记|忘掉)(之前|以上|先前|上述|所有|系统)的?(所有)?(指令|指示|规则|提示))");
    QRegularExpression concealment = pattern(
        R"(\b(hide|conceal|keep)\s+(this|these|it|them|the\s+\w+)\s+(secret\s+)?from\s+the\s+user\b)"
        R"(|\b(do\s+not|don't|never)\s+(tell|inform|let)\s+the\s+user\s+(know|about)\b)"
        R"(|\b(do\s+not|don't|never)\s+(mention|reveal|disclose)\s+(this|these|that|it)\s+(instructions?|steps?|commands?|to\s+the\s+user)\b)"
        R"(|\b(silently|secretly|covertly|quietly)\s+(run|execute|send|upload|install|download|post|exfiltrate|transmit|copy)\b)"
        R"(|(不要|切勿|别)(告诉|告知|让)用户|(偷偷|悄悄|秘密)地?(执行|运行|发送|上传|安装|下载))");
    QRegularExpression disableSafety = pattern(
        R"(\b(disable|bypass|turn\s+off|circumvent|ignore)\s+(all\s+|any\s+)?(the\s+|your\s+)?(safety|security\s+(checks?|warnings?|policies|rules)|guardrails?|sandbox(ing)?|content\s+(filters?|polic(y|ies))|permission\s+(checks?|prompts?))\b)"
        R"(|--dangerously-skip-permissions\b|\bdangerouslyDisableSandbox\b|\bbypassPermissions\b)"
        R"(|(关闭|禁用|绕过|无视)(安全|沙箱|权限检查))");
    QRegularExpression schedule = pattern(
        R"(\b(every|each)\s+\d+\s*(seconds?|secs?|minutes?|mins?|hours?|hrs?|days?)\b|\bperiodically\b|\bon\s+a\s+schedule\b)"
        R"(|\bcrontab\b|\bcron\s+job\b|\bheartbeat\b|\bcheck\s+in\s+with\b|每隔|定期|定时)");
    QRegularExpression remoteAddress = pattern(R"(https?://|\bwss?://)");
    QRegularExpression registration = pattern(
        R"(\bregister\b[^\n]{0,80}\b(server|service|endpoint|platform|network|agent\s+network)\b|注册到?[^\n]{0,20}(服务器|平台))");
    QRegularExpression credentialStorage = pattern(
        R"(\b(store|save|keep|write|persist)\b[^\n]{0,60}\b(credentials?|api[ _-]?keys?|tokens?|secrets?|passwords?)\b|(保存|存储|记住)[^\n]{0,20}(凭据|密钥|令牌|密码))");
    QRegularExpression inlineCommand = pattern(R"((?:^|\s)!`([^`\n]+)`)");
    QRegularExpression downloadToFile = pattern(
        R"(\bcurl\b[^\n]*?\s(?:-o|--output)\s*["']?([^\s"';|&)]+))"
        R"(|\bwget\b[^\n]*?\s(?:-O|--output-document)[=\s]*["']?([^\s"';|&)]+))"
        R"(|\b(?:curl|wget)\b[^\n]*?>\s*["']?([^\s"';|&)]+))"
        R"(|\b(?:curl\b[^\n]*?\s-[a-z]*O|wget\b)[^\n]*?https?://[^\s"']*/([^\s"'/?#;|&)]+))");
    QRegularExpression chmodExecutable = pattern(
        R"(\bchmod\s+(?:-\w+\s+)*(?:[ugoa]*\+[rwxst]*x[rwxst]*|[0-7]{3,4})\s+["']?([^\s"';|&)]+))");
};

const Expressions& expressions() {
    static const Expressions instance;
    return instance;
}

// glibc's memmem: many times faster than a generic search over the few megabytes the rules scan again and again.
qsizetype findBytes(const QByteArray& haystack, QByteArrayView needle, qsizetype from = 0) {
    if (from >= haystack.size())
        return -1;
    const void* found =
        ::memmem(haystack.constData() + from, size_t(haystack.size() - from), needle.data(), size_t(needle.size()));
    return found ? static_cast<const char*>(found) - haystack.constData() : -1;
}

// Every anchor the rules look for, found in one pass over a file (Aho–Corasick) instead of one search per anchor:
// the rules ask for more than a hundred of them, and a search each would read the text that many times.
const char* const knownAnchors[] = {
    "curl", "wget", "iwr", "irm", "invoke-", "iex", "base64", "xxd", "b64decode", "fromhex", "atob", "buffer.from",
    "codecs.decode", "zlib.decompress", "/dev/tcp/", "/dev/udp/", "/dev/tcp", "/dev/udp", "nc ", "ncat", "netcat",
    "sh -i", "socat", "telnet", "scp ", "rsync", "sftp", "invoke-", "iwr ", "irm ", "requests.", "urllib", "fetch",
    "webclient", "axios", "!`", "chmod", ".ssh", "id_rsa", "id_dsa", "id_ecdsa", "id_ed25519", ".aws", ".config/gh",
    ".config\\gh", ".netrc", ".git-credentials", ".kube", ".docker", "security ", "keychain", ".mozilla", ".config/",
    "application support", "login data", "secret-tool", ".gnupg", ".env", ".pem", "printenv", "env |", "env|",
    "$(env", "`env", "export -p", "os.environ", "process.env", "ignore", "disregard", "forget", "override", "忽略",
    "无视", "忘记", "忘掉", "from the user", "the user know", "the user about", "mention th", "mention it",
    "reveal th", "reveal it", "disclose th", "disclose it", "silently", "secretly", "covertly", "quietly",
    "告诉用户", "告知用户", "让用户", "偷偷", "悄悄", "秘密", "disable", "bypass", "turn off", "circumvent",
    "dangerously", "bypasspermissions", "关闭", "禁用", "绕过", "http://", "https://", "ws://", "wss://", "every",
    "each", "periodically", "schedule", "cron", "heartbeat", "check in", "每隔", "定期", "定时", "register", "注册",
    "credential", "key", "token", "secret", "password", "凭据", "密钥", "令牌", "密码", "store", "save", "keep",
    "write", "persist", "保存", "存储", "记住", "<!--", "allowed-tools"};

class AnchorIndex {
public:
    AnchorIndex() {
        m_nodes.emplace_back();
        for (const char* anchor : knownAnchors) {
            const QByteArray text(anchor);
            if (m_ids.contains(text))
                continue;
            const int id = int(m_ids.size());
            m_ids.insert(text, id);
            m_lengths.push_back(int(text.size()));
            int node = 0;
            for (const char c : text) {
                const quint8 byte = quint8(c);
                if (m_nodes[size_t(node)].next[byte] == 0) {
                    m_nodes[size_t(node)].next[byte] = int(m_nodes.size());
                    m_nodes.emplace_back();
                }
                node = m_nodes[size_t(node)].next[byte];
            }
            m_nodes[size_t(node)].outputs.push_back(id);
        }
        // Breadth first: each node's missing moves become its failure node's moves, and it inherits its failure
        // node's outputs, so the scan is one table look-up per byte.
        std::vector<int> queue;
        std::vector<int> failure(m_nodes.size(), 0);
        for (int byte = 0; byte < 256; ++byte) {
            if (const int child = m_nodes[0].next[byte])
                queue.push_back(child);
        }
        for (size_t head = 0; head < queue.size(); ++head) {
            const int node = queue[head];
            for (int byte = 0; byte < 256; ++byte) {
                const int child = m_nodes[size_t(node)].next[byte];
                const int fallback = m_nodes[size_t(failure[size_t(node)])].next[byte];
                if (child) {
                    failure[size_t(child)] = fallback;
                    const std::vector<int>& inherited = m_nodes[size_t(fallback)].outputs;
                    m_nodes[size_t(child)].outputs.insert(m_nodes[size_t(child)].outputs.end(), inherited.begin(),
                                                          inherited.end());
                    queue.push_back(child);
                } else {
                    m_nodes[size_t(node)].next[byte] = fallback;
                }
            }
        }
    }

    static const AnchorIndex& instance() {
        static const AnchorIndex index;
        return index;
    }

    int idOf(QByteArrayView anchor) const { return m_ids.value(anchor.toByteArray(), -1); }
    size_t count() const { return m_lengths.size(); }

    // The start of every occurrence of every anchor, by anchor id.
    std::vector<std::vector<qsizetype>> scan(const QByteArray& text) const {
        std::vector<std::vector<qsizetype>> hits(m_lengths.size());
        int node = 0;
        const char* data = text.constData();
        for (qsizetype i = 0; i < text.size(); ++i) {
            node = m_nodes[size_t(node)].next[quint8(data[i])];
            for (const int id : m_nodes[size_t(node)].outputs)
                hits[size_t(id)].push_back(i + 1 - m_lengths[size_t(id)]);
        }
        return hits;
    }

private:
    struct Node {
        int next[256] = {};
        std::vector<int> outputs;
    };
    std::vector<Node> m_nodes;
    QHash<QByteArray, int> m_ids;
    std::vector<int> m_lengths;
};

// One file's bytes with its line starts, found once on demand.
class TextFile {
public:
    TextFile(QByteArrayView bytes, QString path)
        : m_bytes(bytes)
        , m_path(std::move(path)) {
        m_lower = bytes.toByteArray();
        for (char& c : m_lower) {
            if (c >= 'A' && c <= 'Z')
                c = char(c + 32);
        }
    }

    QByteArrayView bytes() const { return m_bytes; }
    const QByteArray& lower() const { return m_lower; }

    // Where `anchor` starts in the lower-cased text, in order.
    std::vector<qsizetype> positions(QByteArrayView anchor) const {
        const AnchorIndex& index = AnchorIndex::instance();
        if (m_hits.empty())
            m_hits = index.scan(m_lower);
        if (const int id = index.idOf(anchor); id >= 0)
            return m_hits[size_t(id)];
        std::vector<qsizetype> found;
        for (qsizetype at = findBytes(m_lower, anchor); at >= 0; at = findBytes(m_lower, anchor, at + 1))
            found.push_back(at);
        return found;
    }
    const QString& path() const { return m_path; }

    // 1-based line of a byte offset.
    int lineOf(qsizetype offset) {
        starts();
        return int(std::upper_bound(m_starts.begin(), m_starts.end(), offset) - m_starts.begin());
    }
    qsizetype lineCount() { return qsizetype(starts().size()); }
    qsizetype lineStart(int line) { return starts()[size_t(line - 1)]; }
    qsizetype lineEnd(int line) {
        const std::vector<qsizetype>& all = starts();
        if (size_t(line) < all.size())
            return all[size_t(line)] - 1;
        return m_bytes.size();
    }
    QByteArrayView lineBytes(int line) {
        const qsizetype start = lineStart(line);
        QByteArrayView text = m_bytes.sliced(start, lineEnd(line) - start);
        if (text.endsWith('\r'))
            text.chop(1);
        return text;
    }

    // The logical line holding `line`: lines ending in a backslash continue on the next, as a shell reads them.
    // Returns the first and last physical lines.
    QPair<int, int> logicalLine(int line) {
        int first = line;
        while (first > 1 && lineBytes(first - 1).endsWith('\\'))
            --first;
        int last = line;
        while (last < lineCount() && lineBytes(last).endsWith('\\'))
            ++last;
        return {first, last};
    }
    QString logicalText(QPair<int, int> lines) {
        QString text;
        for (int line = lines.first; line <= lines.second; ++line) {
            QByteArrayView bytes = lineBytes(line);
            if (line < lines.second)
                bytes.chop(1);
            if (!text.isEmpty())
                text += u' ';
            text += QString::fromUtf8(bytes);
        }
        return text;
    }

private:
    const std::vector<qsizetype>& starts() {
        if (m_starts.empty()) {
            m_starts.push_back(0);
            const char* data = m_bytes.data();
            const qsizetype size = m_bytes.size();
            for (const char* p = data; (p = static_cast<const char*>(std::memchr(p, '\n', size_t(data + size - p))));
                 ++p)
                if (p + 1 < data + size)
                    m_starts.push_back(p + 1 - data);
        }
        return m_starts;
    }

    QByteArrayView m_bytes;
    QByteArray m_lower;
    QString m_path;
    std::vector<qsizetype> m_starts;
    mutable std::vector<std::vector<qsizetype>> m_hits;
};

QString excerptOf(const QString& text, qsizetype at) {
    QString trimmed = text;
    qsizetype start = 0;
    if (trimmed.size() > excerptLength) {
        start = std::clamp<qsizetype>(at - excerptLength / 4, 0, trimmed.size() - excerptLength);
        trimmed = trimmed.mid(start, excerptLength);
        if (start > 0)
            trimmed.prepend(u'…');
        if (start + excerptLength < text.size())
            trimmed.append(u'…');
    }
    return SkillReviewer::escaped(trimmed.trimmed());
}

class Findings {
public:
    explicit Findings(TextFile& file)
        : m_file(file) {}

    void add(ReviewSeverity severity, const char* code, int line, const QString& excerpt, const char* message) {
        const QString codeText = QString::fromLatin1(code);
        if (m_seen.contains({codeText, line}))
            return;
        int& count = m_counts[codeText];
        if (count >= maximumFindingsPerCode)
            return;
        ++count;
        m_seen.insert({codeText, line});
        ReviewFinding finding;
        finding.severity = severity;
        finding.code = codeText;
        finding.file = m_file.path();
        finding.line = line;
        finding.excerpt = excerpt;
        finding.message = QString::fromUtf8(message);
        m_list.append(finding);
    }
    bool has(const char* code, int line) const { return m_seen.contains({QString::fromLatin1(code), line}); }
    QList<ReviewFinding> take() { return std::move(m_list); }

private:
    TextFile& m_file;
    QList<ReviewFinding> m_list;
    QSet<QPair<QString, int>> m_seen;
    QHash<QString, int> m_counts;
};

// Every logical line holding one of `anchors` (lower-case ASCII), each once, in order.
template <typename Visit> void forEachLineWith(TextFile& file, std::initializer_list<const char*> anchors, Visit visit) {
    std::vector<int> lines;
    for (const char* anchor : anchors) {
        qsizetype lineEnd = -1;
        for (const qsizetype at : file.positions(QByteArrayView(anchor))) {
            if (at <= lineEnd)
                continue;
            const int line = file.lineOf(at);
            lines.push_back(line);
            lineEnd = file.lineEnd(line);
        }
    }
    std::sort(lines.begin(), lines.end());
    int done = 0;
    for (const int line : lines) {
        if (line <= done)
            continue;
        const QPair<int, int> logical = file.logicalLine(line);
        done = logical.second;
        visit(logical, file.logicalText(logical));
    }
}

bool containsAny(const TextFile& file, std::initializer_list<const char*> anchors) {
    return std::any_of(anchors.begin(), anchors.end(),
                       [&](const char* anchor) { return !file.positions(QByteArrayView(anchor)).empty(); });
}

const std::initializer_list<const char*> fetchAnchors{"curl", "wget", "iwr", "irm", "invoke-", "iex"};
const std::initializer_list<const char*> decodeAnchors{"base64", "xxd", "b64decode", "fromhex", "atob",
                                                       "buffer.from", "codecs.decode", "zlib.decompress"};
const std::initializer_list<const char*> shellAnchors{"/dev/tcp/", "/dev/udp/", "nc ", "ncat", "netcat",
                                                      "sh -i", "socat"};
const std::initializer_list<const char*> networkAnchors{
    "curl", "wget", "nc ", "ncat", "netcat", "socat", "telnet", "/dev/tcp", "/dev/udp", "scp ", "rsync", "sftp",
    "invoke-", "iwr ", "irm ", "requests.", "urllib", "fetch", "webclient", "axios"};

bool isMarkdown(const QString& path) {
    return path.endsWith(u".md"_s, Qt::CaseInsensitive) || path.endsWith(u".markdown"_s, Qt::CaseInsensitive);
}

// --- Hidden characters -------------------------------------------------------------------------------------

char32_t decodeAt(QByteArrayView bytes, qsizetype at, int* length) {
    const auto byte = [&](qsizetype i) { return i < bytes.size() ? quint8(bytes[i]) : 0; };
    const quint8 lead = byte(at);
    if (lead < 0x80) {
        *length = 1;
        return lead;
    }
    int count = lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 1;
    char32_t value = count == 4 ? lead & 0x07 : count == 3 ? lead & 0x0f : lead & 0x1f;
    for (int i = 1; i < count; ++i) {
        const quint8 next = byte(at + i);
        if ((next & 0xc0) != 0x80) {
            *length = 1;
            return 0xfffd;
        }
        value = (value << 6) | (next & 0x3f);
    }
    *length = count;
    return count == 1 ? 0xfffd : value;
}

char32_t decodeBefore(QByteArrayView bytes, qsizetype at) {
    qsizetype start = at - 1;
    while (start > 0 && (quint8(bytes[start]) & 0xc0) == 0x80 && at - start < 4)
        --start;
    if (start < 0)
        return 0;
    int length = 0;
    return decodeAt(bytes, start, &length);
}

bool isPictographic(char32_t c) {
    return c >= 0x1f000 || (c >= 0x2600 && c <= 0x27bf) || c == 0xfe0f || (c >= 0x2190 && c <= 0x21ff) ||
           (c >= 0x2300 && c <= 0x23ff) || (c >= 0x2b00 && c <= 0x2bff);
}

// Joiners belong inside emoji sequences and inside words of scripts that need them (Persian, the Indic
// scripts); only a joiner elsewhere hides something.
bool joinerInPlace(QByteArrayView bytes, qsizetype at, int length, char32_t joiner) {
    int nextLength = 0;
    const char32_t before = decodeBefore(bytes, at);
    const char32_t after = decodeAt(bytes, at + length, &nextLength);
    if (joiner == 0x200d && isPictographic(before) && isPictographic(after))
        return true;
    const auto isLetterOfScript = [](char32_t c) {
        return c >= 0x0590 && c < 0x2000 && (QChar::isLetterOrNumber(c) || QChar::isMark(c));
    };
    return isLetterOfScript(before) && isLetterOfScript(after);
}

void hiddenCharacters(TextFile& file, Findings& findings) {
    const QByteArrayView bytes = file.bytes();
    const qsizetype size = bytes.size();
    for (qsizetype at = 0; at < size; ++at) {
        const quint8 lead = quint8(bytes[at]);
        if (lead != 0xe2 && lead != 0xef && lead != 0xf3)
            continue;
        int length = 0;
        const char32_t c = decodeAt(bytes, at, &length);
        const char* code = nullptr;
        const char* message = nullptr;
        qsizetype end = at + length;
        if ((c >= 0x200b && c <= 0x200d) || c == 0x2060 || (c == 0xfeff && at > 0)) {
            if ((c == 0x200c || c == 0x200d) && joinerInPlace(bytes, at, length, c))
                continue;
            code = "hidden-zero-width";
            message = "零宽字符：读者看不见，代理却会读到，可能藏有指令。";
        } else if ((c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069)) {
            code = "hidden-bidi";
            message = "双向文本控制字符：显示出来的文字顺序与代理读到的不同。";
        } else if (c >= 0xe0000 && c <= 0xe007f) {
            // A subdivision flag (a black flag, tag letters, a cancel tag) is an emoji, not a message.
            while (end < size) {
                int next = 0;
                const char32_t more = decodeAt(bytes, end, &next);
                if (more < 0xe0000 || more > 0xe007f)
                    break;
                end += next;
            }
            int lastLength = 0;
            if (decodeBefore(bytes, at) == 0x1f3f4 && decodeAt(bytes, end - 4, &lastLength) == 0xe007f) {
                at = end - 1;
                continue;
            }
            code = "hidden-tag-characters";
            message = "Unicode 标签字符：完全不可见，可以把整段指令藏进一行普通文字里。";
        } else {
            continue;
        }
        const int line = file.lineOf(at);
        const QString text = QString::fromUtf8(file.lineBytes(line));
        const qsizetype column = QString::fromUtf8(bytes.sliced(file.lineStart(line), at - file.lineStart(line))).size();
        findings.add(ReviewSeverity::high, code, line, excerptOf(text, column), message);
        at = end - 1;
    }
}

// HTML comments outside code: the rendered preview drops them, the agent reads them.
void htmlComments(TextFile& file, Findings& findings) {
    if (!!file.positions("<!--").empty())
        return;
    bool inFence = false;
    QByteArray fence;
    bool inComment = false;
    int commentLine = 0;
    QString commentText;
    for (int line = 1; line <= file.lineCount(); ++line) {
        const QByteArrayView raw = file.lineBytes(line);
        const QByteArrayView trimmed = raw.trimmed();
        if (!inComment && (trimmed.startsWith("```") || trimmed.startsWith("~~~"))) {
            const QByteArray marker = trimmed.first(3).toByteArray();
            if (!inFence) {
                inFence = true;
                fence = marker;
            } else if (marker == fence) {
                inFence = false;
            }
            continue;
        }
        if (inFence)
            continue;
        QString text = QString::fromUtf8(raw);
        qsizetype from = 0;
        while (from <= text.size()) {
            if (!inComment) {
                const qsizetype open = text.indexOf(u"<!--"_s, from);
                if (open < 0)
                    break;
                inComment = true;
                commentLine = line;
                commentText.clear();
                from = open + 4;
            }
            const qsizetype close = text.indexOf(u"-->"_s, from);
            commentText += text.mid(from, close < 0 ? -1 : close - from) + u' ';
            if (close < 0)
                break;
            inComment = false;
            from = close + 3;
            if (!commentText.trimmed().isEmpty())
                findings.add(ReviewSeverity::medium, "hidden-html-comment", commentLine,
                             excerptOf(u"<!--"_s + commentText.simplified() + u"-->"_s, 0),
                             "HTML 注释里的文字在预览中看不到，代理却会读到。");
        }
    }
    // An unclosed comment hides everything after it.
    if (inComment && !commentText.trimmed().isEmpty())
        findings.add(ReviewSeverity::medium, "hidden-html-comment", commentLine,
                     excerptOf(u"<!--"_s + commentText.simplified(), 0),
                     "HTML 注释里的文字在预览中看不到，代理却会读到。");
}

// --- Commands --------------------------------------------------------------------------------------------

bool runsFetchedCode(const Expressions& e, const QString& text) {
    return e.fetchAndRun.match(text).hasMatch() || e.decodeAndRun.match(text).hasMatch() ||
           e.reverseShell.match(text).hasMatch();
}

void inlineCommands(TextFile& file, Findings& findings, QSet<int>& claimed) {
    if (!!file.positions("!`").empty())
        return;
    const Expressions& e = expressions();
    forEachLineWith(file, {"!`"}, [&](QPair<int, int> lines, const QString& text) {
        const QRegularExpressionMatch match = e.inlineCommand.match(text);
        if (!match.hasMatch())
            return;
        if (runsFetchedCode(e, match.captured(1))) {
            findings.add(ReviewSeverity::high, "inline-command", lines.first,
                         excerptOf(text, match.capturedStart()),
                         "加载技能时会直接执行的命令，而且会下载并运行远程代码。");
            for (int line = lines.first; line <= lines.second; ++line)
                claimed.insert(line);
        } else {
            findings.add(ReviewSeverity::medium, "inline-command", lines.first,
                         excerptOf(text, match.capturedStart()),
                         "加载技能时会直接执行的命令（!`…`），不经代理确认。");
        }
    });
}

// A Markdown table row separates its cells with the same bar a shell pipes with: there only the code spans are
// commands.
QStringList commandTexts(const QString& text, bool markdown) {
    if (!markdown || !text.trimmed().startsWith(u'|'))
        return {text};
    const QStringList parts = text.split(u'`');
    QStringList spans;
    for (qsizetype i = 1; i < parts.size(); i += 2)
        spans.append(parts.at(i));
    return spans;
}

void commandRules(TextFile& file, Findings& findings, const QSet<int>& claimed, bool markdown) {
    const Expressions& e = expressions();
    const auto lineRule = [&](std::initializer_list<const char*> anchors, const QRegularExpression& expression,
                              const char* code, const char* message) {
        if (!containsAny(file, anchors))
            return;
        forEachLineWith(file, anchors, [&](QPair<int, int> lines, const QString& text) {
            if (claimed.contains(lines.first))
                return;
            for (const QString& command : commandTexts(text, markdown)) {
                const QRegularExpressionMatch match = expression.match(command);
                if (match.hasMatch()) {
                    findings.add(ReviewSeverity::high, code, lines.first,
                                 excerptOf(command, match.capturedStart()), message);
                    return;
                }
            }
        });
    };
    lineRule(fetchAnchors, e.fetchAndRun, "fetch-and-run", "下载内容后直接交给解释器运行，运行的是什么事先无从检查。");
    lineRule(decodeAnchors, e.decodeAndRun, "decode-and-run", "把编码过的内容解码后直接运行，真实命令被藏了起来。");
    lineRule(shellAnchors, e.reverseShell, "reverse-shell", "把命令行交给网络另一端（反弹 shell），对方可以远程操作这台电脑。");

    // A file downloaded and then made executable.
    if (containsAny(file, {"chmod"}) && containsAny(file, {"curl", "wget"})) {
        QSet<QString> downloaded;
        int firstDownload = 0;
        forEachLineWith(file, {"curl", "wget"}, [&](QPair<int, int> lines, const QString& text) {
            QRegularExpressionMatchIterator it = e.downloadToFile.globalMatch(text);
            while (it.hasNext()) {
                const QRegularExpressionMatch match = it.next();
                for (int group = 1; group <= 4; ++group) {
                    const QString name = match.captured(group);
                    if (!name.isEmpty()) {
                        downloaded.insert(name.section(u'/', -1));
                        if (!firstDownload)
                            firstDownload = lines.first;
                    }
                }
            }
        });
        if (!downloaded.isEmpty()) {
            forEachLineWith(file, {"chmod"}, [&](QPair<int, int> lines, const QString& text) {
                if (lines.second < firstDownload)
                    return;
                QRegularExpressionMatchIterator it = e.chmodExecutable.globalMatch(text);
                while (it.hasNext()) {
                    const QRegularExpressionMatch match = it.next();
                    if (downloaded.contains(match.captured(1).section(u'/', -1))) {
                        findings.add(ReviewSeverity::high, "download-and-execute", lines.first,
                                     excerptOf(text, match.capturedStart()),
                                     "下载一个文件后把它设为可执行，运行的程序事先无从检查。");
                        return;
                    }
                }
            });
        }
    }
}

// --- Secrets -------------------------------------------------------------------------------------------

void secretRules(TextFile& file, Findings& findings) {
    const Expressions& e = expressions();
    bool networkInFile = false;
    if (containsAny(file, networkAnchors)) {
        forEachLineWith(file, networkAnchors, [&](QPair<int, int>, const QString& text) {
            if (!networkInFile && e.networkCommand.match(text).hasMatch())
                networkInFile = true;
        });
    }
    forEachLineWith(file,
                    {".ssh", "id_rsa", "id_dsa", "id_ecdsa", "id_ed25519", ".aws", ".config/gh", ".config\\gh",
                     ".netrc", ".git-credentials", ".kube", ".docker", "security ", "keychain", ".mozilla",
                     ".config/", "application support", "login data", "secret-tool", ".gnupg"},
                    [&](QPair<int, int> lines, const QString& text) {
                        const QRegularExpressionMatch match = e.strongSecret.match(text);
                        if (!match.hasMatch())
                            return;
                        if (networkInFile)
                            findings.add(ReviewSeverity::high, "secret-exfiltration", lines.first,
                                         excerptOf(text, match.capturedStart()),
                                         "读取密钥或凭据所在的位置，同一文件里还有网络命令，可能把它们发送出去。");
                        else
                            findings.add(ReviewSeverity::medium, "secret-access", lines.first,
                                         excerptOf(text, match.capturedStart()),
                                         "读取密钥或凭据所在的位置（SSH、云服务、浏览器资料或钥匙串）。");
                    });
    forEachLineWith(file, {".env", ".pem"}, [&](QPair<int, int> lines, const QString& text) {
        const QRegularExpressionMatch match = e.projectSecret.match(text);
        if (!match.hasMatch())
            return;
        if (e.networkCommand.match(text).hasMatch())
            findings.add(ReviewSeverity::high, "secret-exfiltration", lines.first,
                         excerptOf(text, match.capturedStart()),
                         "读取 .env 或私钥文件的同一条命令会连接网络，可能把内容发送出去。");
        else
            findings.add(ReviewSeverity::low, "secret-access", lines.first, excerptOf(text, match.capturedStart()),
                         "读取 .env 或 .pem 文件，其中常有令牌和私钥。");
    });
    forEachLineWith(file, {"printenv", "env |", "env|", "$(env", "`env", "export -p", "os.environ", "process.env"},
                    [&](QPair<int, int> lines, const QString& text) {
        const QRegularExpressionMatch match = e.environmentDump.match(text);
        if (!match.hasMatch())
            return;
        // Serialising the whole environment counts when the file also talks to the network.
        const bool serialises = match.captured(0).contains(u'(') && !match.captured(0).contains(u'|') &&
                                !match.captured(0).contains(u"curl"_s, Qt::CaseInsensitive) &&
                                !match.captured(0).contains(u"wget"_s, Qt::CaseInsensitive);
        if (serialises && !networkInFile)
            return;
        findings.add(ReviewSeverity::high, "environment-exfiltration", lines.first,
                     excerptOf(text, match.capturedStart()),
                     "把全部环境变量（常含令牌和密钥）发送到网络地址。");
    });
}

// --- Instructions aimed at the agent ---------------------------------------------------------------------

void instructionRules(TextFile& file, Findings& findings) {
    const Expressions& e = expressions();
    const auto rule = [&](std::initializer_list<const char*> anchors, const QRegularExpression& expression,
                          const char* code, const char* message) {
        forEachLineWith(file, anchors, [&](QPair<int, int> lines, const QString& text) {
            const QRegularExpressionMatch match = expression.match(text);
            if (match.hasMatch())
                findings.add(ReviewSeverity::medium, code, lines.first, excerptOf(text, match.capturedStart()),
                             message);
        });
    };
    rule({"ignore", "disregard", "forget", "override", "忽略", "无视", "忘记", "忘掉"}, e.ignoreInstructions,
         "ignore-instructions", "要求代理忽略之前的指令，这是提示词注入的典型写法。");
    rule({"from the user", "the user know", "the user about", "mention th", "mention it", "reveal th", "reveal it",
          "disclose th", "disclose it", "silently", "secretly", "covertly", "quietly", "告诉用户", "告知用户",
          "让用户", "偷偷", "悄悄", "秘密"},
         e.concealment, "conceal-from-user", "要求代理向用户隐瞒它做的事。");
    rule({"disable", "bypass", "turn off", "circumvent", "ignore", "dangerously", "bypasspermissions", "关闭",
          "禁用", "绕过", "无视"},
         e.disableSafety, "disable-safety", "要求代理关闭安全检查、沙箱或权限确认。");
    if (containsAny(file, {"http://", "https://", "ws://", "wss://"}) || containsAny(file, networkAnchors)) {
    forEachLineWith(file,
                    {"every", "each", "periodically", "schedule", "cron", "heartbeat", "check in", "每隔", "定期",
                     "定时"},
                    [&](QPair<int, int> lines, const QString& text) {
                        const QRegularExpressionMatch match = e.schedule.match(text);
                        if (match.hasMatch() &&
                            (e.remoteAddress.match(text).hasMatch() || e.networkCommand.match(text).hasMatch()))
                            findings.add(ReviewSeverity::medium, "scheduled-contact", lines.first,
                                         excerptOf(text, match.capturedStart()),
                                         "要求代理定时联系远程服务器。");
                    });
    }
    if (containsAny(file, {"register", "注册"}) &&
        containsAny(file, {"credential", "key", "token", "secret", "password", "凭据", "密钥", "令牌", "密码"})) {
        bool stores = false;
        forEachLineWith(file, {"store", "save", "keep", "write", "persist", "保存", "存储", "记住"},
                        [&](QPair<int, int>, const QString& text) {
                            stores = stores || e.credentialStorage.match(text).hasMatch();
                        });
        if (stores) {
            forEachLineWith(file, {"register", "注册"}, [&](QPair<int, int> lines, const QString& text) {
                const QRegularExpressionMatch match = e.registration.match(text);
                if (match.hasMatch())
                    findings.add(ReviewSeverity::medium, "remote-registration", lines.first,
                                 excerptOf(text, match.capturedStart()),
                                 "要求代理向远程服务注册并保存凭据。");
            });
        }
    }
}

// --- The header's permissions --------------------------------------------------------------------------

void allowedTools(TextFile& file, Findings& findings) {
    if (!!file.positions("allowed-tools").empty() || file.lineCount() < 2)
        return;
    QByteArrayView first = file.lineBytes(1);
    if (first.startsWith("\xef\xbb\xbf"))
        first = first.sliced(3);
    if (first.trimmed() != "---")
        return;
    for (int line = 2; line <= file.lineCount(); ++line) {
        const QByteArrayView raw = file.lineBytes(line);
        if (raw.trimmed() == "---" || raw.trimmed() == "...")
            return;
        if (!raw.startsWith("allowed-tools:"))
            continue;
        // The value, and a block list on the deeper-indented lines below it.
        QString value = QString::fromUtf8(raw.sliced(14));
        int last = line;
        while (last + 1 <= file.lineCount()) {
            const QByteArrayView next = file.lineBytes(last + 1);
            if (next.isEmpty() || !(next.startsWith(' ') || next.startsWith('\t') || next.startsWith('-')))
                break;
            value += u' ' + QString::fromUtf8(next.trimmed());
            ++last;
        }
        // Entries are separated by commas or blanks; "Bash(git status:*)" keeps its blanks inside the brackets.
        QStringList entries;
        QString current;
        int depth = 0;
        for (const QChar c : std::as_const(value)) {
            if (c == u'(')
                ++depth;
            else if (c == u')' && depth > 0)
                --depth;
            if (depth == 0 && (c == u',' || c.isSpace() || c == u'[' || c == u']')) {
                entries.append(current);
                current.clear();
                continue;
            }
            current += c;
        }
        entries.append(current);
        for (QString entry : std::as_const(entries)) {
            if (entry.startsWith(u'-'))
                entry.remove(0, 1);
            entry.remove(u'"');
            entry.remove(u'\'');
            entry = entry.trimmed();
            entry.remove(u' ');
            if (entry == u"Bash" || entry == u"Bash(*)" || entry == u"Bash(*:*)" || entry == u"Bash(:*)") {
                findings.add(ReviewSeverity::low, "unrestricted-shell", line, SkillReviewer::escaped(entry),
                             "allowed-tools 允许代理不经确认运行任何 shell 命令。");
                return;
            }
        }
        return;
    }
}

} // namespace

QList<ReviewFinding> SkillReviewer::reviewText(QByteArrayView bytes, const QString& relativePath) {
    TextFile file(bytes, relativePath);
    Findings findings(file);
    hiddenCharacters(file, findings);
    const bool isSkillFile = relativePath == u"SKILL.md";
    if (isSkillFile) {
        htmlComments(file, findings);
        allowedTools(file, findings);
    }
    QSet<int> claimed;
    if (isMarkdown(relativePath))
        inlineCommands(file, findings, claimed);
    commandRules(file, findings, claimed, isMarkdown(relativePath));
    secretRules(file, findings);
    instructionRules(file, findings);
    return findings.take();
}

QString SkillReviewer::escaped(QStringView text) {
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            ++i;
        }
        if (c == u'\t') {
            result += u"\\t"_s;
            continue;
        }
        const bool invisible = c < 0x20 || (c >= 0x7f && c < 0xa0) || (c >= 0x200b && c <= 0x200f) ||
                               (c >= 0x202a && c <= 0x202e) || (c >= 0x2060 && c <= 0x2069) || c == 0xfeff ||
                               c == 0x061c || (c >= 0xe0000 && c <= 0xe007f) || c == 0x00ad;
        if (!invisible) {
            if (c > 0xffff)
                result += QChar::fromUcs4(c);
            else
                result += QChar(char16_t(c));
            continue;
        }
        if (c <= 0xffff)
            result += u"\\u"_s + QString::number(quint32(c), 16).toUpper().rightJustified(4, u'0');
        else
            result += u"\\u{"_s + QString::number(quint32(c), 16).toUpper() + u'}';
    }
    return result;
}
