#include "window/registry/RegistrySkillFrontMatter.h"

#include "core/skills/SkillFrontMatter.h"
#include "window/shared/Style.h"

#include <QGridLayout>
#include <QLabel>

#include <algorithm>

using namespace Qt::StringLiterals;

RegistrySkillFrontMatter RegistrySkillFrontMatter::split(const QString& markdown) {
    const QByteArray bytes = markdown.toUtf8();
    const SkillFrontMatter::Location location = SkillFrontMatter::locate(bytes);
    if (location.shape != SkillFrontMatter::Location::Shape::closed)
        return {{}, markdown};

    RegistrySkillFrontMatter result;
    // The body starts at the first line after the header that holds more than white space.
    qsizetype bodyStart = location.bodyStart;
    for (qsizetype position = bodyStart; position < bytes.size();) {
        qsizetype end = bytes.indexOf('\n', position);
        if (end < 0)
            end = bytes.size();
        if (!QByteArrayView(bytes).sliced(position, end - position).trimmed().isEmpty()) {
            bodyStart = position;
            break;
        }
        position = bodyStart = std::min(end + 1, bytes.size());
    }
    result.body = QString::fromUtf8(QByteArrayView(bytes).sliced(bodyStart));

    // The fields as agents read them; a list or a mapping is shown as written.
    for (auto& [key, value] : SkillFrontMatter::shownFields(location.header))
        result.fields.append({std::move(key), std::move(value)});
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
