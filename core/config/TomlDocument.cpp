#include "core/config/TomlDocument.h"

#include <functional>

#include <QCoreApplication>

const TomlNode* TomlNode::member(const QString& key) const {
    const auto found = m_index.constFind(key);
    return found == m_index.cend() ? nullptr : &children.at(static_cast<size_t>(*found));
}

TomlNode* TomlNode::member(const QString& key) {
    const auto found = m_index.constFind(key);
    return found == m_index.cend() ? nullptr : &children.at(static_cast<size_t>(*found));
}

TomlNode& TomlNode::append(const QString& key, TomlNode node) {
    m_index.insert(key, keys.size());
    keys.append(key);
    children.push_back(std::move(node));
    return children.back();
}

namespace {

bool isBareKeyCharacter(QChar c) {
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
           (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('_') || c == QLatin1Char('-');
}

bool isScalarCharacter(QChar c) {
    return isBareKeyCharacter(c) || c == QLatin1Char('+') || c == QLatin1Char('.') || c == QLatin1Char(':');
}

// Control characters other than tab may appear in no comment and no string.
bool isForbiddenControl(QChar c) {
    return (c.unicode() < 0x20 && c != QLatin1Char('\t')) || c.unicode() == 0x7F;
}

bool isHexDigit(QChar c) {
    const QChar lower = c.toLower();
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (lower >= QLatin1Char('a') && lower <= QLatin1Char('f'));
}

class Parser {
public:
    explicit Parser(QStringView text)
        : m_text(text) {}

    QStringView m_text;
    qsizetype m_pos = 0;
    qsizetype m_line = 0;
    qsizetype m_lineStart = 0;
    TomlNode m_root;
    QList<TomlStatement> m_statements;
    QStringList m_tablePath;
    TomlNode* m_table = &m_root;
    // Tables made by dotted keys in the current section; they count as defined once the section ends.
    QList<QStringList> m_pendingDotted;

    [[noreturn]] void fail(const QString& reason) const {
        throw TomlSyntaxError{m_line + 1, m_pos - m_lineStart + 1, reason};
    }
    bool atEnd() const { return m_pos >= m_text.size(); }
    QChar peek(qsizetype ahead = 0) const { return m_pos + ahead < m_text.size() ? m_text.at(m_pos + ahead) : QChar(); }
    bool lookingAt(QLatin1String word) const { return m_text.sliced(m_pos).startsWith(word); }
    bool atNewline() const {
        return peek() == QLatin1Char('\n') || (peek() == QLatin1Char('\r') && peek(1) == QLatin1Char('\n'));
    }
    void consumeNewline() {
        m_pos += peek() == QLatin1Char('\r') ? 2 : 1;
        ++m_line;
        m_lineStart = m_pos;
    }
    void skipBlanks() {
        while (peek() == QLatin1Char(' ') || peek() == QLatin1Char('\t'))
            ++m_pos;
    }
    void skipComment() {
        if (peek() != QLatin1Char('#'))
            return;
        ++m_pos;
        while (!atEnd() && !atNewline()) {
            if (isForbiddenControl(peek()))
                fail(QCoreApplication::translate("Parser", "注释中有控制字符"));
            ++m_pos;
        }
    }
    // Blanks, comments and line breaks, as allowed between the elements of an array.
    void skipBlanksCommentsAndNewlines() {
        while (true) {
            skipBlanks();
            skipComment();
            if (!atNewline())
                return;
            consumeNewline();
        }
    }
    void endOfStatement() {
        skipBlanks();
        skipComment();
        if (atEnd())
            return;
        if (!atNewline())
            fail(QCoreApplication::translate("Parser", "一行只能有一个语句"));
        consumeNewline();
    }

    QString basicString(bool multiLine);
    QString literalString(bool multiLine);
    QString simpleKey();
    // `depth`: how deep the table the key is read in sits; each part goes one deeper.
    QStringList key(qsizetype depth);
    // `depth`: how deep the value sits; each array or inline table goes one deeper.
    TomlNode value(qsizetype depth);
    TomlNode array(qsizetype depth);
    TomlNode inlineTable(qsizetype depth);
    void checkDepth(qsizetype depth) const {
        if (depth > TomlDocument::maximumDepth)
            fail(QCoreApplication::translate("Parser", "嵌套超过 %1 层").arg(TomlDocument::maximumDepth));
    }
    void header(bool arrayOfTables, TomlStatement& statement);
    void keyValue(TomlStatement& statement);

    void finishSection();
    static void insertInto(TomlNode& table, const QStringList& key, TomlNode node, bool dotted,
                           QList<QStringList>* createdTables, const std::function<void(const QString&)>& fail);
};

QString Parser::basicString(bool multiLine) {
    QString result;
    m_pos += multiLine ? 3 : 1;
    if (multiLine && atNewline())
        consumeNewline(); // a line break right after the opening quotes is not part of the string
    while (true) {
        if (atEnd())
            fail(QCoreApplication::translate("Parser", "字符串没有结束"));
        if (multiLine && lookingAt(QLatin1String("\"\"\""))) {
            m_pos += 3;
            // Up to two more quotes belong to the string: """a""""" is a"".
            for (int extra = 0; extra < 2 && peek() == QLatin1Char('"'); ++extra, ++m_pos)
                result += QLatin1Char('"');
            return result;
        }
        const QChar c = peek();
        if (!multiLine && c == QLatin1Char('"')) {
            ++m_pos;
            return result;
        }
        if (atNewline()) {
            if (!multiLine)
                fail(QCoreApplication::translate("Parser", "单行字符串中有换行"));
            result += QLatin1Char('\n');
            consumeNewline();
            continue;
        }
        if (c == QLatin1Char('\\')) {
            ++m_pos;
            const QChar escape = peek();
            if (multiLine && (escape == QLatin1Char(' ') || escape == QLatin1Char('\t') || atNewline())) {
                // A backslash at the end of a line joins it with the next non-blank text.
                skipBlanks();
                if (!atNewline())
                    fail(QCoreApplication::translate("Parser", "字符串中的转义无效"));
                while (true) {
                    skipBlanks();
                    if (!atNewline())
                        break;
                    consumeNewline();
                }
                continue;
            }
            ++m_pos;
            switch (escape.unicode()) {
            case 'b':
                result += QLatin1Char('\b');
                break;
            case 't':
                result += QLatin1Char('\t');
                break;
            case 'n':
                result += QLatin1Char('\n');
                break;
            case 'f':
                result += QLatin1Char('\f');
                break;
            case 'r':
                result += QLatin1Char('\r');
                break;
            case '"':
                result += QLatin1Char('"');
                break;
            case '\\':
                result += QLatin1Char('\\');
                break;
            case 'u':
            case 'U': {
                const int digits = escape == QLatin1Char('u') ? 4 : 8;
                char32_t code = 0;
                for (int i = 0; i < digits; ++i) {
                    if (!isHexDigit(peek()))
                        fail(QCoreApplication::translate("Parser", "字符串中的 Unicode 转义无效"));
                    const char16_t digit = peek().toLower().unicode();
                    code = code * 16 + (digit <= u'9' ? digit - u'0' : digit - u'a' + 10);
                    ++m_pos;
                }
                if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
                    fail(QCoreApplication::translate("Parser", "字符串中的 Unicode 转义无效"));
                result += QString::fromUcs4(&code, 1);
                break;
            }
            default:
                fail(QCoreApplication::translate("Parser", "字符串中的转义无效"));
            }
            continue;
        }
        if (isForbiddenControl(c))
            fail(QCoreApplication::translate("Parser", "字符串中有控制字符"));
        result += c;
        ++m_pos;
    }
}

QString Parser::literalString(bool multiLine) {
    QString result;
    m_pos += multiLine ? 3 : 1;
    if (multiLine && atNewline())
        consumeNewline();
    while (true) {
        if (atEnd())
            fail(QCoreApplication::translate("Parser", "字符串没有结束"));
        if (multiLine && lookingAt(QLatin1String("'''"))) {
            m_pos += 3;
            for (int extra = 0; extra < 2 && peek() == QLatin1Char('\''); ++extra, ++m_pos)
                result += QLatin1Char('\'');
            return result;
        }
        const QChar c = peek();
        if (!multiLine && c == QLatin1Char('\'')) {
            ++m_pos;
            return result;
        }
        if (atNewline()) {
            if (!multiLine)
                fail(QCoreApplication::translate("Parser", "单行字符串中有换行"));
            result += QLatin1Char('\n');
            consumeNewline();
            continue;
        }
        if (isForbiddenControl(c))
            fail(QCoreApplication::translate("Parser", "字符串中有控制字符"));
        result += c;
        ++m_pos;
    }
}

QString Parser::simpleKey() {
    if (lookingAt(QLatin1String("\"\"\"")) || lookingAt(QLatin1String("'''")))
        fail(QCoreApplication::translate("Parser", "键不能是多行字符串"));
    if (peek() == QLatin1Char('"'))
        return basicString(false);
    if (peek() == QLatin1Char('\''))
        return literalString(false);
    const qsizetype start = m_pos;
    while (isBareKeyCharacter(peek()))
        ++m_pos;
    if (m_pos == start)
        fail(QCoreApplication::translate("Parser", "缺少键名"));
    return m_text.sliced(start, m_pos - start).toString();
}

QStringList Parser::key(qsizetype depth) {
    QStringList parts;
    while (true) {
        skipBlanks();
        checkDepth(depth + parts.size() + 1);
        parts.append(simpleKey());
        skipBlanks();
        if (peek() != QLatin1Char('.'))
            return parts;
        ++m_pos;
    }
}

TomlNode Parser::value(qsizetype depth) {
    TomlNode node;
    node.kind = TomlNode::Kind::value;
    const qsizetype start = m_pos;
    const QChar c = peek();
    if (c == QLatin1Char('"')) {
        basicString(lookingAt(QLatin1String("\"\"\"")));
    } else if (c == QLatin1Char('\'')) {
        literalString(lookingAt(QLatin1String("'''")));
    } else if (c == QLatin1Char('[')) {
        node = array(depth);
    } else if (c == QLatin1Char('{')) {
        node = inlineTable(depth);
    } else {
        while (isScalarCharacter(peek()) ||
               // a date and a time may be separated by one space: 1979-05-27 07:32:00
               (peek() == QLatin1Char(' ') && m_pos - start == 10 && m_text.at(start + 4) == QLatin1Char('-') &&
                peek(1).isDigit()))
            ++m_pos;
        const QStringView word = m_text.sliced(start, m_pos - start);
        if (word.isEmpty())
            fail(QCoreApplication::translate("Parser", "缺少值"));
        if (word == QLatin1String("true") || word == QLatin1String("false")) {
            node.boolean = word == QLatin1String("true");
        } else if (!word.front().isDigit() && word.front() != QLatin1Char('+') && word.front() != QLatin1Char('-') &&
                   word != QLatin1String("inf") && word != QLatin1String("nan")) {
            fail(QCoreApplication::translate("Parser", "无法识别的值“%1”").arg(word));
        }
    }
    if (node.kind == TomlNode::Kind::value)
        node.source = m_text.sliced(start, m_pos - start).toString();
    return node;
}

TomlNode Parser::array(qsizetype depth) {
    checkDepth(depth + 1);
    TomlNode node;
    node.kind = TomlNode::Kind::array;
    node.frozen = true;
    ++m_pos;
    while (true) {
        skipBlanksCommentsAndNewlines();
        if (peek() == QLatin1Char(']')) {
            ++m_pos;
            return node;
        }
        if (atEnd())
            fail(QCoreApplication::translate("Parser", "数组没有结束"));
        node.children.push_back(value(depth + 1));
        skipBlanksCommentsAndNewlines();
        if (peek() == QLatin1Char(',')) {
            ++m_pos;
            continue;
        }
        if (peek() != QLatin1Char(']'))
            fail(QCoreApplication::translate("Parser", "数组元素之间缺少逗号"));
    }
}

TomlNode Parser::inlineTable(qsizetype depth) {
    checkDepth(depth + 1);
    TomlNode node;
    node.frozen = true;
    node.explicitlyDefined = true;
    ++m_pos;
    skipBlanks();
    if (peek() == QLatin1Char('}')) {
        ++m_pos;
        return node;
    }
    while (true) {
        const QStringList parts = key(depth);
        if (peek() != QLatin1Char('='))
            fail(QCoreApplication::translate("Parser", "键后缺少“=”"));
        ++m_pos;
        skipBlanks();
        TomlNode member = value(depth + parts.size());
        insertInto(node, parts, std::move(member), true, nullptr, [this](const QString& reason) { fail(reason); });
        skipBlanks();
        if (peek() == QLatin1Char(',')) {
            ++m_pos;
            skipBlanks();
            continue;
        }
        if (peek() == QLatin1Char('}')) {
            ++m_pos;
            // Dotted keys inside an inline table define their tables for good.
            return node;
        }
        fail(QCoreApplication::translate("Parser", "内联表中缺少逗号或“}”"));
    }
}

void Parser::insertInto(TomlNode& table, const QStringList& key, TomlNode node, bool dotted,
                        QList<QStringList>* createdTables, const std::function<void(const QString&)>& fail) {
    TomlNode* current = &table;
    for (qsizetype i = 0; i + 1 < key.size(); ++i) {
        TomlNode* found = current->member(key.at(i));
        if (!found) {
            TomlNode created;
            created.frozen = current->frozen;
            if (createdTables)
                createdTables->append(key.first(i + 1));
            current = &current->append(key.at(i), std::move(created));
            continue;
        }
        TomlNode& next = *found;
        if (next.kind != TomlNode::Kind::table || (next.frozen && !current->frozen) ||
            (dotted && next.explicitlyDefined && !current->frozen))
            fail(QCoreApplication::translate("Parser", "键“%1”重复定义").arg(key.first(i + 1).join(QLatin1Char('.'))));
        current = &next;
    }
    if (current->member(key.last()))
        fail(QCoreApplication::translate("Parser", "键“%1”重复定义").arg(key.join(QLatin1Char('.'))));
    current->append(key.last(), std::move(node));
}

void Parser::finishSection() {
    // Tables made by dotted keys are closed once their section ends: a later header may not name them.
    for (const QStringList& path : std::as_const(m_pendingDotted)) {
        TomlNode* node = m_table;
        for (const QString& part : path)
            node = node->member(part);
        node->explicitlyDefined = true;
    }
    m_pendingDotted.clear();
}

void Parser::header(bool arrayOfTables, TomlStatement& statement) {
    finishSection();
    m_pos += arrayOfTables ? 2 : 1;
    const QStringList path = key(0);
    if (peek() != QLatin1Char(']') || (arrayOfTables && peek(1) != QLatin1Char(']')))
        fail(QCoreApplication::translate("Parser", "表头缺少“]”"));
    m_pos += arrayOfTables ? 2 : 1;

    TomlNode* current = &m_root;
    for (qsizetype i = 0; i < path.size(); ++i) {
        const bool last = i + 1 == path.size();
        TomlNode* found = current->member(path.at(i));
        if (!found) {
            TomlNode created;
            if (last && arrayOfTables) {
                created.kind = TomlNode::Kind::array;
                created.arrayOfTables = true;
                created.children.emplace_back();
            } else if (last) {
                created.explicitlyDefined = true;
            }
            current = &current->append(path.at(i), std::move(created));
            if (last && arrayOfTables)
                current = &current->children.back();
            continue;
        }
        TomlNode& next = *found;
        const QString name = path.first(i + 1).join(QLatin1Char('.'));
        if (next.frozen)
            fail(QCoreApplication::translate("Parser", "表“%1”重复定义").arg(name));
        if (next.kind == TomlNode::Kind::array && next.arrayOfTables) {
            if (last && !arrayOfTables)
                fail(QCoreApplication::translate("Parser", "表“%1”重复定义").arg(name));
            if (last)
                next.children.emplace_back();
            current = &next.children.back();
            continue;
        }
        if (next.kind != TomlNode::Kind::table || (last && (arrayOfTables || next.explicitlyDefined)))
            fail(QCoreApplication::translate("Parser", "表“%1”重复定义").arg(name));
        if (last)
            next.explicitlyDefined = true;
        current = &next;
    }
    m_table = current;
    m_tablePath = path;
    statement.kind = arrayOfTables ? TomlStatement::Kind::arrayOfTables : TomlStatement::Kind::table;
    statement.tablePath = path;
}

void Parser::keyValue(TomlStatement& statement) {
    const QStringList parts = key(m_tablePath.size());
    if (peek() != QLatin1Char('='))
        fail(QCoreApplication::translate("Parser", "键后缺少“=”"));
    ++m_pos;
    skipBlanks();
    TomlNode node = value(m_tablePath.size() + parts.size());
    statement.kind = TomlStatement::Kind::keyValue;
    statement.tablePath = m_tablePath;
    statement.key = parts;
    statement.value = node;
    insertInto(*m_table, parts, std::move(node), true, &m_pendingDotted,
               [this](const QString& reason) { fail(reason); });
}

} // namespace

TomlDocument TomlDocument::parse(QStringView text) {
    Parser parser(text);
    while (true) {
        parser.skipBlanks();
        parser.skipComment();
        if (parser.atEnd())
            break;
        if (parser.atNewline()) {
            parser.consumeNewline();
            continue;
        }
        TomlStatement statement;
        statement.firstLine = parser.m_line;
        if (parser.peek() == QLatin1Char('['))
            parser.header(parser.peek(1) == QLatin1Char('['), statement);
        else
            parser.keyValue(statement);
        statement.lastLine = parser.m_line;
        parser.m_statements.append(std::move(statement));
        parser.endOfStatement();
    }
    parser.finishSection();
    TomlDocument document;
    document.m_root = std::move(parser.m_root);
    document.m_statements = std::move(parser.m_statements);
    return document;
}
