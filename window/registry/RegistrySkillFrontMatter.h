#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QWidget>

class QGridLayout;

// A fetched SKILL.md cut into its front matter and the document behind it, for the registry preview: the fields
// become a small table above the rendered document instead of a paragraph between two rules.
//
// The header is read as the scanner and the checks read it (SkillFrontMatter): the top-level fields in order, a
// text value as YAML reads it, a list or a mapping as written under its key. A header that is not YAML still
// shows the `key: value` lines a reader would take; the source view shows the file as fetched.
struct RegistrySkillFrontMatter {
    QList<QPair<QString, QString>> fields;
    // The text after the closing "---" without the blank lines that lead it; the whole text when there is no
    // closed front matter.
    QString body;

    static RegistrySkillFrontMatter split(const QString& markdown);
};

// The fields as two columns: keys in the caption style, values as plain, selectable, wrapping text.
class RegistrySkillFrontMatterTable final : public QWidget {
    Q_OBJECT

public:
    explicit RegistrySkillFrontMatterTable(QWidget* parent = nullptr);

    void setFields(const QList<QPair<QString, QString>>& fields);
    const QList<QPair<QString, QString>>& fields() const { return m_fields; }

private:
    QList<QPair<QString, QString>> m_fields;
    QGridLayout* m_grid;
};
