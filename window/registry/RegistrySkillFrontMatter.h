#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QWidget>

class QGridLayout;

// A fetched SKILL.md cut into its front matter and the document behind it, for the registry preview: the fields
// become a small table above the rendered document instead of a paragraph between two rules.
//
// Only what a reader needs is read: top-level "key: value" lines in order, a quoted value without its quotes,
// a block ("|", ">") or nested lines under a key as that key's text. Anything else in the header is left out of
// the table; the source view still shows the file as fetched.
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
