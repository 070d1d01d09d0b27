#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>
#include <vector>

// A TOML 1.0 reader that knows the structure of a document well enough to edit it by lines: where every
// statement starts and ends, the key path each one defines, and the tree of tables the document builds. Values
// other than booleans are kept only as their source text. Malformed input throws TomlSyntaxError, so a caller
// never edits a file whose shape it misread.
struct TomlSyntaxError {
    qsizetype line = 0;   // 1-based
    qsizetype column = 0; // 1-based, in characters
    QString reason;       // Chinese, for the user
};

struct TomlNode {
    enum class Kind { table, array, value };
    Kind kind = Kind::table;
    // Tables and arrays fixed by their definition: inline tables and arrays written as values.
    bool frozen = false;
    // A table given by a [header] of its own, or by dotted keys of a finished section: no header may name it.
    bool explicitlyDefined = false;
    bool arrayOfTables = false;
    QString source; // a value's text as written
    std::optional<bool> boolean;
    QStringList keys;               // tables: the member names, in the order they appeared
    std::vector<TomlNode> children; // tables: the members, in `keys` order; arrays: the elements

    const TomlNode* member(const QString& key) const;
    TomlNode* member(const QString& key);
    // Tables: adds a member after the others; the name must be new. Keeps the lookup by name in step.
    TomlNode& append(const QString& key, TomlNode node);
    friend bool operator==(const TomlNode& a, const TomlNode& b) {
        return a.kind == b.kind && a.frozen == b.frozen && a.explicitlyDefined == b.explicitlyDefined &&
               a.arrayOfTables == b.arrayOfTables && a.source == b.source && a.boolean == b.boolean &&
               a.keys == b.keys && a.children == b.children;
    }

private:
    // Where each name sits in `keys`: a file of tens of thousands of keys must not cost a scan per key.
    QHash<QString, qsizetype> m_index;
};

struct TomlStatement {
    enum class Kind { table, arrayOfTables, keyValue };
    Kind kind = Kind::keyValue;
    qsizetype firstLine = 0; // 0-based lines of the first and the last character
    qsizetype lastLine = 0;
    QStringList tablePath; // the header's own path, or the header in force for a key/value line
    QStringList key;       // key/value lines: the key parts as decoded
    TomlNode value;        // key/value lines

    QStringList fullPath() const { return tablePath + key; }
};

class TomlDocument {
public:
    // Arrays, inline tables and key parts nest no deeper than this: the reader recurses, and a file of a few
    // kilobytes must not exhaust the stack of every program that reads it.
    static constexpr int maximumDepth = 512;

    // `text` without a byte-order mark; lines end with LF or CRLF.
    static TomlDocument parse(QStringView text);

    const TomlNode& root() const { return m_root; }
    const QList<TomlStatement>& statements() const { return m_statements; }

private:
    TomlNode m_root;
    QList<TomlStatement> m_statements;
};
