#include "window/registry/RegistrySkillFrontMatter.h"

#include "window/shared/Style.h"

#include <QGridLayout>
#include <QLabel>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

QStringView trimmedSpaces(QStringView text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && (text[begin] == u' ' || text[begin] == u'\t'))
        ++begin;
    while (end > begin && (text[end - 1] == u' ' || text[end - 1] == u'\t'))
        --end;
    return text.sliced(begin, end - begin);
}

qsizetype indentation(QStringView line) {
    qsizetype count = 0;
    while (count < line.size() && (line[count] == u' ' || line[count] == u'\t'))
        ++count;
    return count;
}

bool isDelimiter(QStringView line) {
    return trimmedSpaces(line) == u"---";
}

bool isListItem(QStringView line) {
    return line == u"-" || line.startsWith(u"- ");
}

// "|", ">", and their forms with a chomping or indentation sign ("|-", ">+", "|2").
bool isBlockIndicator(QStringView value) {
    if (value.isEmpty() || (value.front() != u'|' && value.front() != u'>'))
        return false;
    return std::all_of(value.begin() + 1, value.end(),
                       [](QChar c) { return c == u'-' || c == u'+' || (c >= u'1' && c <= u'9'); });
}

QString unquoted(QStringView value) {
    if (value.size() >= 2 && value.front() == u'"' && value.back() == u'"')
        return value.sliced(1, value.size() - 2).toString();
    if (value.size() >= 2 && value.front() == u'\'' && value.back() == u'\'')
        return value.sliced(1, value.size() - 2).toString().replace(u"''"_s, u"'"_s);
    // A plain value ends where a comment starts.
    const qsizetype comment = value.indexOf(u" #");
    return trimmedSpaces(comment < 0 ? value : value.first(comment)).toString();
}

} // namespace

RegistrySkillFrontMatter RegistrySkillFrontMatter::split(const QString& markdown) {
    QStringView text(markdown);
    if (text.startsWith(QChar(0xfeff)))
        text = text.sliced(1);
    // Each line without its break (and without a "\r" before it), and where the next one starts.
    QList<QStringView> lines;
    QList<qsizetype> nextStarts;
    for (qsizetype start = 0; start <= text.size();) {
        const qsizetype newline = text.indexOf(u'\n', start);
        const qsizetype end = newline < 0 ? text.size() : newline;
        QStringView line = text.sliced(start, end - start);
        if (line.endsWith(u'\r'))
            line.chop(1);
        lines.append(line);
        nextStarts.append(newline < 0 ? text.size() : newline + 1);
        if (newline < 0)
            break;
        start = newline + 1;
    }
    if (lines.size() < 2 || !isDelimiter(lines.front()))
        return {{}, markdown};
    qsizetype closing = 1;
    while (closing < lines.size() && !isDelimiter(lines.at(closing)))
        ++closing;
    if (closing == lines.size())
        return {{}, markdown};

    RegistrySkillFrontMatter result;
    qsizetype bodyLine = closing + 1;
    while (bodyLine < lines.size() && trimmedSpaces(lines.at(bodyLine)).isEmpty())
        ++bodyLine;
    if (bodyLine < lines.size())
        result.body = text.sliced(nextStarts.at(bodyLine - 1)).toString();

    for (qsizetype i = 1; i < closing;) {
        const QStringView line = lines.at(i);
        const QStringView trimmed = trimmedSpaces(line);
        const qsizetype colon = line.indexOf(u':');
        if (trimmed.isEmpty() || trimmed.front() == u'#' || indentation(line) > 0 || colon < 0) {
            ++i;
            continue;
        }
        const QString key = unquoted(trimmedSpaces(line.first(colon)));
        const QStringView rawValue = trimmedSpaces(line.sliced(colon + 1));

        // The lines that belong to this key: deeper ones, blank ones between them, and a list written flush
        // with the key.
        QList<QStringView> continuation;
        qsizetype next = i + 1;
        while (next < closing) {
            const QStringView candidate = lines.at(next);
            const bool blank = trimmedSpaces(candidate).isEmpty();
            if (!blank && indentation(candidate) == 0 && !(rawValue.isEmpty() && isListItem(candidate)))
                break;
            continuation.append(candidate);
            ++next;
        }
        while (!continuation.isEmpty() && trimmedSpaces(continuation.back()).isEmpty())
            continuation.removeLast();
        qsizetype common = -1;
        for (const QStringView part : std::as_const(continuation)) {
            if (!trimmedSpaces(part).isEmpty())
                common = common < 0 ? indentation(part) : std::min(common, indentation(part));
        }
        QStringList parts;
        for (const QStringView part : std::as_const(continuation))
            parts.append(trimmedSpaces(part).isEmpty() ? QString() : part.sliced(common).toString());

        QString value;
        if (isBlockIndicator(rawValue) && rawValue.front() == u'>') {
            // Folded: lines join with spaces, a blank line is a line break.
            for (const QString& part : std::as_const(parts)) {
                if (part.isEmpty())
                    value += u'\n';
                else
                    value += (value.isEmpty() || value.endsWith(u'\n') ? QString() : u" "_s) + part.trimmed();
            }
        } else if (isBlockIndicator(rawValue) || rawValue.isEmpty()) {
            value = parts.join(u'\n');
        } else {
            value = unquoted(rawValue);
            for (const QString& part : std::as_const(parts)) {
                if (!part.isEmpty())
                    value += u' ' + part.trimmed();
            }
        }
        result.fields.append({key, value});
        i = next;
    }
    return result;
}

RegistrySkillFrontMatterTable::RegistrySkillFrontMatterTable(QWidget* parent)
    : QWidget(parent)
    , m_grid(new QGridLayout(this)) {
    m_grid->setContentsMargins(12, 8, 12, 8);
    m_grid->setHorizontalSpacing(14);
    m_grid->setVerticalSpacing(4);
    m_grid->setColumnStretch(1, 1);
    setAttribute(Qt::WA_StyledBackground);
    const QPalette palette = this->palette();
    setStyleSheet(
        u"RegistrySkillFrontMatterTable { background-color: %1; border: 1px solid %2; border-radius: 8px; }"_s.arg(
            Style::cssColor(palette.color(QPalette::Base)),
            Style::cssColor(Style::withOpacity(Style::secondary(palette), 0.35))));
}

void RegistrySkillFrontMatterTable::setFields(const QList<QPair<QString, QString>>& fields) {
    if (fields == m_fields)
        return;
    m_fields = fields;
    while (QLayoutItem* item = m_grid->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    QFont keyFont = Style::font(Style::TextStyle::caption);
    keyFont.setWeight(QFont::DemiBold);
    const QColor secondary = Style::secondary(palette());
    for (int row = 0; row < int(fields.size()); ++row) {
        auto* key = new QLabel(fields.at(row).first, this);
        key->setObjectName(u"frontMatterKey"_s);
        key->setTextFormat(Qt::PlainText);
        key->setFont(keyFont);
        Style::setTextColor(key, secondary);
        auto* value = new QLabel(fields.at(row).second, this);
        value->setObjectName(u"frontMatterValue"_s);
        value->setTextFormat(Qt::PlainText);
        value->setFont(Style::font(Style::TextStyle::callout));
        value->setWordWrap(true);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        m_grid->addWidget(key, row, 0, Qt::AlignLeft | Qt::AlignTop);
        m_grid->addWidget(value, row, 1, Qt::AlignTop);
    }
}
