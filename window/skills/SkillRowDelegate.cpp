#include "window/skills/SkillRowDelegate.h"

#include "core/links/StatusVocabulary.h"
#include "store/ReviewActions.h"
#include "store/SkillsStore.h"
#include "store/SourceModel.h"
#include "store/SwitchModel.h"
#include "window/shared/AgentBudgetCache.h"
#include "window/shared/ErrorAlert.h"
#include "window/shared/Style.h"
#include "window/shell/WindowState.h"
#include "window/skills/AgentSwitchLine.h"
#include "window/skills/EffectiveLoadText.h"
#include "window/skills/SkillListModel.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPolygonF>
#include <QTextLayout>
#include <QToolTip>
#include <QtMath>

#include <algorithm>

namespace {

constexpr int horizontalInset = 10;
constexpr int verticalInset = 6;
constexpr int lineSpacing = 6;
constexpr int itemSpacing = 6;
constexpr int badgeSpacing = 4;
constexpr int checkMarkSize = 8;
constexpr int checkMarkSpacing = 6;
constexpr int badgeHeight = 20;
constexpr int badgeMinimumWidth = 20;
constexpr int badgeLabelInset = 4;
constexpr int badgeCornerRadius = 5;
constexpr int counterMinimumWidth = 22;
constexpr int counterInset = 5;
constexpr int pillHorizontalInset = 8;
constexpr int pillVerticalInset = 3;
constexpr int groupHorizontalInset = 6;
constexpr int groupVerticalInset = 2;
constexpr int descriptionMaximumLines = 2;
// With fewer agents than this every badge shows; from this many on, the first ones show and the rest fold into a
// counter. Every row keeps the shown agents' order, so each agent stays in one column the eye can run down.
constexpr int badgeFoldingThreshold = 7;
constexpr int visibleBadgesWhenFolded = 5;
// The name keeps room for this many average characters before badges fold and the group capsule goes.
constexpr int nameCharactersBeforeEliding = 24;
// A group capsule narrower than this would show only an ellipsis: it is left out instead.
constexpr int groupMinimumTextWidth = 24;

QFont scaled(QFont font, qreal factor) {
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * factor);
    else
        font.setPixelSize(qMax(1, qRound(font.pixelSize() * factor)));
    return font;
}

QFont nameFont() {
    return Style::font(Style::TextStyle::headline);
}
QFont groupFont() {
    return Style::font(Style::TextStyle::caption2);
}
QFont descriptionFont() {
    return Style::font(Style::TextStyle::caption);
}
// Ten points where the second caption is eleven: badges stay compact beside the name.
QFont badgeFont() {
    QFont font = scaled(Style::font(Style::TextStyle::caption2), 10.0 / 11.0);
    font.setWeight(QFont::DemiBold);
    return font;
}
QFont pillFont() {
    QFont font = Style::font(Style::TextStyle::caption2);
    font.setWeight(QFont::Medium);
    return font;
}

// The height one line of `text` takes in `font`, fallback fonts included: text in another script (Chinese names
// and descriptions) is drawn with a fallback font whose lines are often taller than the primary font says.
int textLineHeight(const QFont& font, const QString& text) {
    QTextLayout sample(text, font);
    sample.beginLayout();
    const QTextLine line = sample.createLine();
    sample.endLayout();
    return line.isValid() ? qCeil(line.height()) : 0;
}

// The height a line of `font` takes for Latin and Chinese text alike.
int lineHeight(const QFont& font) {
    static QHash<QString, int> heights;
    const QString key = font.key();
    auto known = heights.constFind(key);
    if (known != heights.cend())
        return *known;
    const int height = qMax(QFontMetrics(font).lineSpacing(), textLineHeight(font, QStringLiteral("Ag汉字")));
    heights.insert(key, height);
    return height;
}

// Whole pixels that hold the text: rounding the advance down would cut the last letter.
int textWidth(const QFont& font, const QString& text) {
    return qCeil(QFontMetricsF(font).horizontalAdvance(text));
}

SkillRowDelegate::Tone toneFor(StatusRole role) {
    switch (role) {
    case StatusRole::linked:
        return SkillRowDelegate::Tone::accent;
    case StatusRole::caution:
    case StatusRole::conflict:
        return SkillRowDelegate::Tone::warning;
    case StatusRole::idle:
        break;
    }
    return SkillRowDelegate::Tone::neutral;
}

QColor fillColour(SkillRowDelegate::Tone tone, const QPalette& palette) {
    switch (tone) {
    case SkillRowDelegate::Tone::accent:
        return Style::accent(palette);
    case SkillRowDelegate::Tone::accentTint:
        return Style::withOpacity(Style::accent(palette), 0.20);
    case SkillRowDelegate::Tone::warning:
        return Style::withOpacity(Style::orange(palette), 0.25);
    case SkillRowDelegate::Tone::neutral:
        break;
    }
    return Style::withOpacity(Style::secondary(palette), 0.14);
}

QColor textColour(SkillRowDelegate::Tone tone, const QPalette& palette) {
    switch (tone) {
    case SkillRowDelegate::Tone::accent:
        return Qt::white;
    case SkillRowDelegate::Tone::accentTint:
        return Style::accent(palette);
    case SkillRowDelegate::Tone::warning:
        return Style::orange(palette);
    case SkillRowDelegate::Tone::neutral:
        break;
    }
    return Style::secondary(palette);
}

// Descriptions may carry line breaks from a block scalar; the row shows them as one flowing text.
QString displayedDescription(const QString& description) {
    return description.simplified();
}

bool hasVisibleDescription(const QString& description) {
    return std::any_of(description.cbegin(), description.cend(), [](QChar c) { return !c.isSpace(); });
}

// The row's skill straight from the model, without a copy through QVariant: the list asks for every row's size
// on each layout.
const SkillItem& skillAt(const QModelIndex& index) {
    return static_cast<const SkillListModel*>(index.model())->skill(index.row());
}

} // namespace

SkillRowDelegate::SkillRowDelegate(SkillsStore* store, WindowState* state, QAbstractItemView* view)
    : QStyledItemDelegate(view)
    , m_store(store)
    , m_state(state)
    , m_view(view) {
    // A context window changed changes the marks without any row changing.
    connect(AgentBudgetCache::of(store), &AgentBudgetCache::changed, this, [this] {
        if (m_view)
            m_view->viewport()->update();
    });
    // A switch written from the detail changes badges without any link changing.
    connect(&SwitchModel::of(*store), &SwitchModel::switchesChanged, this, [this] {
        if (m_view)
            m_view->viewport()->update();
    });
}

QList<SkillRowDelegate::Control> SkillRowDelegate::trailingControls(const SkillItem& skill) const {
    if (const auto project = m_state->selectedProject())
        return {mountPill(skill, *project)};
    return agentBadges(skill, fullBadgeCount());
}

qsizetype SkillRowDelegate::fullBadgeCount() const {
    const qsizetype agents = m_store->agentTargets().size();
    return agents >= badgeFoldingThreshold ? visibleBadgesWhenFolded : agents;
}

QList<SkillRowDelegate::Control> SkillRowDelegate::agentBadges(const SkillItem& skill, qsizetype visibleCount) const {
    struct Entry {
        const AgentTarget* target;
        SymlinkStatus status;
        AgentLoads loads;
    };
    const QList<AgentTarget>& targets = m_store->agentTargets();
    QList<Entry> entries;
    entries.reserve(targets.size());
    for (const AgentTarget& target : targets)
        entries.append({&target, m_store->status(skill, target), m_store->effectiveLoads(skill, target)});
    AgentBudgetCache* budgets = AgentBudgetCache::of(m_store);
    const auto cutOf = [&](const Entry& entry) -> QString {
        const auto cut = budgets->cut(*entry.target, skill.id);
        return cut ? AgentBudgetCache::words(*cut) : QString();
    };
    const SwitchModel& switches = SwitchModel::of(*m_store);
    const auto switchOf = [&](const Entry& entry) -> std::optional<SkillSwitch::Verdict> {
        if (!entry.status.isLinkedToSource() && entry.loads.loadCount() == 0)
            return std::nullopt;
        return switches.restriction(skill, *entry.target);
    };
    const auto toolTipOf = [&](const Entry& entry) -> QString {
        if (const auto restriction = switchOf(entry)) {
            return entry.target->displayName + tr("：已链接，") +
                   SwitchModel::stateText(restriction->state, entry.target->displayName) + QStringLiteral("\n") +
                   restriction->file + tr("：") + restriction->keyText;
        }
        QStringList remarks{EffectiveLoadText::badgeRemark(entry.loads), cutOf(entry)};
        remarks.removeAll(QString());
        const QString remark = remarks.join(tr("；"));
        return entry.target->displayName + tr("：") + statusLook(entry.status, StatusPlace::badge).words +
               (remark.isEmpty() ? QString() : tr("（") + remark + tr("）"));
    };
    visibleCount = qBound(qsizetype(0), visibleCount, entries.size());

    QList<Control> controls;
    controls.reserve(visibleCount + 1);
    for (qsizetype i = 0; i < visibleCount; ++i) {
        const Entry& entry = entries.at(i);
        Control badge;
        badge.kind = Control::Kind::badge;
        badge.targetID = entry.target->id;
        badge.text = entry.target->shortLabel;
        const StatusLook look = statusLook(entry.status, StatusPlace::badge);
        badge.tone = toneFor(look.role);
        badge.loadedElsewhere = entry.loads.loadsThroughOtherFolder();
        if (badge.loadedElsewhere)
            badge.tone = Tone::accentTint;
        if (entry.loads.hasWarning())
            badge.tone = Tone::warning;
        badge.listCut = cutOf(entry);
        if (switchOf(entry)) {
            badge.switchedOff = true;
            badge.tone = Tone::neutral;
        }
        badge.toolTip = toolTipOf(entry);
        controls.append(badge);
    }
    if (visibleCount < entries.size()) {
        Control counter;
        counter.kind = Control::Kind::overflowCounter;
        bool anyWarning = false;
        bool anyLinked = false;
        int linked = 0;
        QStringList lines;
        for (qsizetype i = visibleCount; i < entries.size(); ++i) {
            const Entry& entry = entries.at(i);
            anyWarning = anyWarning || entry.status.hasWarning() || entry.loads.hasWarning();
            anyLinked = anyLinked || entry.status.isLinkedToSource() || entry.loads.loadsThroughOtherFolder();
            linked += entry.status.isLinkedToSource() ? 1 : 0;
            lines.append(toolTipOf(entry));
        }
        // With every badge folded the counter says how many agents have the skill, out of how many.
        if (visibleCount == 0)
            counter.text = QString::number(linked) + QLatin1Char('/') + QString::number(entries.size());
        else
            counter.text = QStringLiteral("+") + QString::number(entries.size() - visibleCount);
        counter.tone = anyWarning ? Tone::warning : anyLinked ? Tone::accentTint : Tone::neutral;
        counter.toolTip = lines.join(QLatin1Char('\n'));
        controls.append(counter);
    }
    return controls;
}

SkillRowDelegate::Control SkillRowDelegate::mountPill(const SkillItem& skill, const ProjectItem& project) const {
    const SymlinkStatus status = m_store->projectStatus(skill, project);
    Control pill;
    pill.kind = Control::Kind::mountPill;
    const StatusLook look = statusLook(status, StatusPlace::projectRow);
    pill.tone = toneFor(look.role);
    pill.text = look.words;
    pill.toolTip = statusLook(status, StatusPlace::badge).words;
    return pill;
}

QSize SkillRowDelegate::controlSize(const Control& control) const {
    switch (control.kind) {
    case Control::Kind::badge: {
        const int inset = control.text.size() >= 2 ? badgeLabelInset : 0;
        const int width = QFontMetrics(badgeFont()).horizontalAdvance(control.text) + 2 * inset;
        return {qMax(badgeMinimumWidth, width), badgeHeight};
    }
    case Control::Kind::overflowCounter: {
        const int width = QFontMetrics(badgeFont()).horizontalAdvance(control.text) + 2 * counterInset;
        return {qMax(counterMinimumWidth, width), badgeHeight};
    }
    case Control::Kind::mountPill: {
        const QFontMetrics metrics(pillFont());
        return {metrics.horizontalAdvance(control.text) + 2 * pillHorizontalInset,
                metrics.height() + 2 * pillVerticalInset};
    }
    }
    return {};
}

int SkillRowDelegate::firstLineHeight(const QString& name) const {
    const int pillHeight = QFontMetrics(pillFont()).height() + 2 * pillVerticalInset;
    const int groupHeight = QFontMetrics(groupFont()).height() + 2 * groupVerticalInset;
    return std::max({nameLineHeight(name), groupHeight, badgeHeight, pillHeight});
}

int SkillRowDelegate::nameLineHeight(const QString& name) const {
    const QFont font = nameFont();
    const QString key = font.key() + QLatin1Char('\n') + name;
    auto cached = m_nameHeights.constFind(key);
    if (cached != m_nameHeights.cend())
        return *cached;
    if (m_nameHeights.size() > 20000)
        m_nameHeights.clear();
    const int height = qMax(lineHeight(font), textLineHeight(font, name));
    m_nameHeights.insert(key, height);
    return height;
}

SkillRowDelegate::TextMeasure SkillRowDelegate::descriptionMeasure(const QString& description) const {
    if (description.isEmpty())
        return {};
    // Keyed by the font too: a font change measures again instead of keeping the old size's lines.
    const QFont font = descriptionFont();
    const QString key = font.key() + QLatin1Char('\n') + description;
    auto cached = m_descriptionMeasures.constFind(key);
    if (cached != m_descriptionMeasures.cend())
        return *cached;
    // Bounded: an old entry is only a wasted measurement, never a wrong one, since the text is the key.
    if (m_descriptionMeasures.size() > 20000)
        m_descriptionMeasures.clear();
    const QString text = displayedDescription(description);
    // One unbroken line of the whole text is as tall as the tallest glyphs any of its wrapped lines can hold.
    const TextMeasure measure{textWidth(font, text), qMax(lineHeight(font), textLineHeight(font, text))};
    m_descriptionMeasures.insert(key, measure);
    return measure;
}

int SkillRowDelegate::availableDescriptionWidth(int rowWidth) const {
    return qMax(1, rowWidth - 2 * horizontalInset);
}

int SkillRowDelegate::controlsWidth(const QList<Control>& controls) const {
    int width = 0;
    for (qsizetype i = 0; i < controls.size(); ++i)
        width += controlSize(controls.at(i)).width() + (i > 0 ? badgeSpacing : 0);
    return width;
}

std::optional<FindingSeverity> SkillRowDelegate::markedSeverity(const SkillItem& skill) {
    const std::optional<FindingSeverity> worst = SkillChecks::worstSeverity(skill.findings);
    if (worst == FindingSeverity::notice)
        return std::nullopt;
    return worst;
}

QString SkillRowDelegate::checkMarkToolTip(const SkillItem& skill) {
    const SkillFinding& first = skill.findings.first();
    QString text = SkillChecks::severityText(first.severity) + tr("：") + first.message;
    if (skill.findings.size() > 1)
        text += tr("\n另有 %1 项，见详情的\u201c检查\u201d").arg(skill.findings.size() - 1);
    return text;
}

QString SkillRowDelegate::reviewMarkToolTip(const SkillReview& review) {
    const ReviewFinding& first = review.findings.first();
    QString text = tr("发现可疑内容：") + first.message;
    if (review.findings.size() > 1)
        text += tr("\n另有 %1 项，见详情的\u201c安全\u201d").arg(review.findings.size() - 1);
    return text;
}

QString SkillRowDelegate::updateCapsuleText() {
    return tr("可更新");
}

SkillRowDelegate::RowLayout SkillRowDelegate::rowLayout(const QRect& rect, const SkillItem& skill) const {
    RowLayout layout;
    const int left = rect.left() + horizontalInset;
    const int right = rect.right() + 1 - horizontalInset;
    const int top = rect.top() + verticalInset;
    const int firstLine = firstLineHeight(skill.name);
    const QFontMetrics nameMetrics(nameFont());
    const int nameWanted = textWidth(nameFont(), skill.name);
    const int namePriority = qMin(nameWanted, nameMetrics.averageCharWidth() * nameCharactersBeforeEliding);
    // A skill an agent would reject or mis-read gets a mark before its name.
    int nameLeft = left;
    if (const std::optional<FindingSeverity> severity = markedSeverity(skill)) {
        layout.checkMark = *severity;
        layout.checkMarkRect = QRect(left, top + (firstLine - checkMarkSize) / 2, checkMarkSize, checkMarkSize);
        nameLeft += checkMarkSize + checkMarkSpacing;
    }
    // Suspicious content gets a diamond of its own, so it never reads as a format problem.
    if (const auto review = m_store->reviewActions()->review(skill.sourceURL); review && review->isRisky()) {
        layout.reviewMark = review->worstSeverity();
        layout.reviewMarkRect = QRect(nameLeft, top + (firstLine - checkMarkSize) / 2, checkMarkSize, checkMarkSize);
        nameLeft += checkMarkSize + checkMarkSpacing;
    }

    // The name comes first: badges fold into the counter, one by one, until it has its room.
    if (m_state->selectedProject()) {
        layout.controls = trailingControls(skill);
    } else {
        for (qsizetype visible = fullBadgeCount();; --visible) {
            layout.controls = agentBadges(skill, visible);
            if (visible <= 0 || right - nameLeft - controlsWidth(layout.controls) - itemSpacing >= namePriority)
                break;
        }
    }
    int trailingLeft = right;
    for (qsizetype i = layout.controls.size() - 1; i >= 0; --i) {
        Control& control = layout.controls[i];
        const QSize size = controlSize(control);
        trailingLeft -= size.width();
        control.rect = QRect(QPoint(trailingLeft, top + (firstLine - size.height()) / 2), size);
        trailingLeft -= i > 0 ? badgeSpacing : itemSpacing;
    }

    // A source with an update gets its capsule when the name keeps its room beside it.
    int room = qMax(0, trailingLeft - nameLeft);
    int updateWidth = 0;
    if (SourceModel::of(*m_store).updateChecks().value(skill.id).state == SkillUpdateCheck::State::updateAvailable) {
        updateWidth = textWidth(groupFont(), updateCapsuleText()) + 2 * groupHorizontalInset;
        if (room - updateWidth - itemSpacing >= qMin(namePriority, nameWanted))
            room -= updateWidth + itemSpacing;
        else
            updateWidth = 0;
    }

    // Then the group capsule takes what the name leaves, or goes.
    const int groupWanted = m_showsGroup ? textWidth(groupFont(), skill.group) + 2 * groupHorizontalInset : 0;
    int nameRoom = qMin(nameWanted, room);
    int groupWidth = 0;
    if (m_showsGroup) {
        nameRoom = qMin(nameRoom, qMax(namePriority, room - itemSpacing - groupWanted));
        groupWidth = qMin(groupWanted, room - nameRoom - itemSpacing);
        if (groupWidth < groupMinimumTextWidth + 2 * groupHorizontalInset && groupWidth < groupWanted) {
            groupWidth = 0;
            nameRoom = qMin(nameWanted, room);
        }
    }
    layout.elidedName =
        nameRoom >= nameWanted ? skill.name : nameMetrics.elidedText(skill.name, Qt::ElideRight, nameRoom);
    const int nameWidth = qMin(textWidth(nameFont(), layout.elidedName), nameRoom);
    const int nameHeight = nameLineHeight(skill.name);
    const int nameTop = top + (firstLine - nameHeight) / 2;
    layout.nameRect = QRect(nameLeft, nameTop, nameWidth, nameHeight);
    // The name and the group text share a baseline (the name is drawn centred in its rectangle).
    const QFontMetrics groupMetrics(groupFont());
    const int baseline = nameTop + (nameHeight - nameMetrics.height()) / 2 + nameMetrics.ascent();
    const int groupLeft = nameLeft + nameWidth + itemSpacing;
    layout.groupRect = QRect(groupLeft, baseline - groupMetrics.ascent() - groupVerticalInset, qMax(0, groupWidth),
                             groupMetrics.height() + 2 * groupVerticalInset);
    if (updateWidth > 0) {
        const int updateLeft = groupWidth > 0 ? groupLeft + groupWidth + itemSpacing : groupLeft;
        layout.updateRect = QRect(updateLeft, layout.groupRect.top(), updateWidth, layout.groupRect.height());
    }

    if (hasVisibleDescription(skill.description)) {
        const int width = right - left;
        const TextMeasure measure = descriptionMeasure(skill.description);
        layout.descriptionLines = measure.advance <= width ? 1 : descriptionMaximumLines;
        layout.descriptionLineHeight = measure.lineHeight;
        layout.descriptionRect =
            QRect(left, top + firstLine + lineSpacing, width, measure.lineHeight * layout.descriptionLines);
    }
    return layout;
}

QSize SkillRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const int width = m_view ? m_view->viewport()->width() : option.rect.width();
    const SkillItem& skill = skillAt(index);
    int height = 2 * verticalInset + firstLineHeight(skill.name);
    if (hasVisibleDescription(skill.description)) {
        const TextMeasure measure = descriptionMeasure(skill.description);
        const int lines = measure.advance <= availableDescriptionWidth(width) ? 1 : descriptionMaximumLines;
        height += lineSpacing + measure.lineHeight * lines;
    }
    return {width, height};
}

void SkillRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const SkillItem& skill = skillAt(index);
    const QPalette& palette = option.palette;
    const RowLayout layout = rowLayout(option.rect, skill);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);

    // A tinted selection rather than the solid highlight, so the accent-filled badges stay readable on it.
    const QRectF background = QRectF(option.rect).adjusted(4, 1, -4, -1);
    if (option.state & QStyle::State_Selected) {
        const bool active = option.state & QStyle::State_Active;
        painter->setPen(Qt::NoPen);
        painter->setBrush(active ? Style::withOpacity(Style::accent(palette), 0.18)
                                 : Style::withOpacity(Style::secondary(palette), 0.16));
        painter->drawRoundedRect(background, 6, 6);
    } else if (option.state & QStyle::State_MouseOver) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(Style::withOpacity(Style::secondary(palette), 0.06));
        painter->drawRoundedRect(background, 6, 6);
    }

    if (layout.checkMark) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(*layout.checkMark == FindingSeverity::error ? Style::red(palette) : Style::orange(palette));
        painter->drawEllipse(QRectF(layout.checkMarkRect));
    }
    if (layout.reviewMark) {
        const QRectF box(layout.reviewMarkRect);
        const QPolygonF diamond{QPointF(box.center().x(), box.top()), QPointF(box.right(), box.center().y()),
                                QPointF(box.center().x(), box.bottom()), QPointF(box.left(), box.center().y())};
        painter->setPen(Qt::NoPen);
        painter->setBrush(*layout.reviewMark == ReviewSeverity::high ? Style::red(palette) : Style::orange(palette));
        painter->drawPolygon(diamond);
    }

    painter->setFont(nameFont());
    painter->setPen(palette.color(QPalette::Text));
    painter->drawText(layout.nameRect, Qt::AlignLeft | Qt::AlignVCenter, layout.elidedName);

    if (layout.groupRect.width() > 0) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(Style::withOpacity(Style::secondary(palette), 0.10));
        const QRectF capsule(layout.groupRect);
        painter->drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
        painter->setFont(groupFont());
        painter->setPen(Style::secondary(palette));
        const QRect textRect = layout.groupRect.adjusted(groupHorizontalInset, 0, -groupHorizontalInset, 0);
        painter->drawText(textRect, Qt::AlignCenter,
                          painter->fontMetrics().elidedText(skill.group, Qt::ElideRight, textRect.width()));
    }

    if (!layout.updateRect.isEmpty()) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(Style::withOpacity(Style::accent(palette), 0.18));
        const QRectF capsule(layout.updateRect);
        painter->drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
        painter->setFont(groupFont());
        painter->setPen(Style::accent(palette));
        painter->drawText(layout.updateRect, Qt::AlignCenter, updateCapsuleText());
    }

    for (const Control& control : layout.controls) {
        const QRectF shape(control.rect);
        const qreal radius = control.kind == Control::Kind::mountPill ? shape.height() / 2 : badgeCornerRadius;
        painter->setPen(Qt::NoPen);
        painter->setBrush(fillColour(control.tone, palette));
        painter->drawRoundedRect(shape, radius, radius);
        painter->setFont(control.kind == Control::Kind::mountPill ? pillFont() : badgeFont());
        painter->setPen(textColour(control.tone, palette));
        painter->drawText(control.rect, Qt::AlignCenter, control.text);
        if (control.switchedOff) {
            // Linked, but the agent's own switch holds it back: struck through.
            painter->setPen(QPen(textColour(control.tone, palette), 1.2));
            const QRectF box = QRectF(control.rect).adjusted(3, 3, -3, -3);
            painter->drawLine(box.bottomLeft(), box.topRight());
        }
        if (control.loadedElsewhere && !control.switchedOff) {
            // A small accent triangle in the top right corner: loaded, but from a folder the agent shares.
            const QRectF box(control.rect);
            const qreal side = 6;
            QPainterPath corner;
            corner.moveTo(box.right() - side, box.top());
            corner.lineTo(box.right(), box.top());
            corner.lineTo(box.right(), box.top() + side);
            corner.closeSubpath();
            painter->setPen(Qt::NoPen);
            painter->setBrush(control.tone == Tone::warning ? Style::orange(palette) : Style::accent(palette));
            painter->drawPath(corner);
        }
        if (!control.listCut.isEmpty()) {
            // An orange bar along the foot: the agent's list shortens the skill or leaves it out.
            const QRectF box(control.rect);
            painter->setPen(Qt::NoPen);
            painter->setBrush(Style::orange(palette));
            painter->drawRoundedRect(QRectF(box.left() + 3, box.bottom() - 2, box.width() - 6, 2), 1, 1);
        }
    }

    if (layout.descriptionLines > 0) {
        const QString description = displayedDescription(skill.description);
        const QFont font = descriptionFont();
        const QFontMetrics metrics(font);
        const int step = layout.descriptionLineHeight;
        painter->setFont(font);
        painter->setPen(Style::secondary(palette));
        const QRect& box = layout.descriptionRect;
        if (layout.descriptionLines == 1) {
            painter->drawText(QRect(box.left(), box.top(), box.width(), step), Qt::AlignLeft | Qt::AlignTop,
                              metrics.elidedText(description, Qt::ElideRight, box.width()));
        } else {
            // First line wrapped where the text allows, the rest shortened onto the second line.
            QTextLayout text(description, font);
            text.beginLayout();
            QTextLine first = text.createLine();
            first.setLineWidth(box.width());
            text.endLayout();
            const int consumed = first.isValid() ? first.textLength() : 0;
            painter->drawText(QRect(box.left(), box.top(), box.width(), step), Qt::AlignLeft | Qt::AlignTop,
                              description.left(consumed).trimmed());
            painter->drawText(QRect(box.left(), box.top() + step, box.width(), step), Qt::AlignLeft | Qt::AlignTop,
                              metrics.elidedText(description.mid(consumed).trimmed(), Qt::ElideRight, box.width()));
        }
    }
    painter->restore();
}

bool SkillRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) {
    if (event->type() != QEvent::ToolTip || !index.isValid())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const SkillItem skill = skillAt(index);
    const RowLayout layout = rowLayout(option.rect, skill);
    for (const Control& control : layout.controls) {
        if (control.rect.contains(event->pos())) {
            QToolTip::showText(event->globalPos(), control.toolTip, view->viewport(), control.rect);
            return true;
        }
    }
    if (layout.updateRect.contains(event->pos())) {
        const SkillUpdateCheck check = SourceModel::of(*m_store).updateChecks().value(skill.id);
        QToolTip::showText(event->globalPos(),
                           tr("来源有更新：") + check.recordedCommit.left(7) + QStringLiteral(" → ") +
                               check.remoteCommit.left(7),
                           view->viewport(), layout.updateRect);
        return true;
    }
    if (layout.reviewMark && layout.reviewMarkRect.contains(event->pos())) {
        if (const auto review = m_store->reviewActions()->review(skill.sourceURL); review && review->isRisky()) {
            QToolTip::showText(event->globalPos(), reviewMarkToolTip(*review), view->viewport(), layout.reviewMarkRect);
            return true;
        }
    }
    // A name cut to fit says itself in full, above what the check mark says.
    const QString fullName = layout.elidedName != skill.name ? skill.name : QString();
    // The mark is small: its tooltip answers over the whole name.
    if (layout.checkMark && layout.checkMarkRect.united(layout.nameRect).contains(event->pos())) {
        const QString mark = checkMarkToolTip(skill);
        QToolTip::showText(event->globalPos(), fullName.isEmpty() ? mark : fullName + QLatin1Char('\n') + mark,
                           view->viewport(), layout.checkMarkRect.united(layout.nameRect));
        return true;
    }
    if (!fullName.isEmpty() && layout.nameRect.contains(event->pos())) {
        QToolTip::showText(event->globalPos(), fullName, view->viewport(), layout.nameRect);
        return true;
    }
    if (!layout.groupRect.isEmpty() && layout.groupRect.contains(event->pos()) &&
        QFontMetrics(groupFont()).horizontalAdvance(skill.group) > layout.groupRect.width() - 2 * groupHorizontalInset) {
        QToolTip::showText(event->globalPos(), skill.group, view->viewport(), layout.groupRect);
        return true;
    }
    QToolTip::hideText();
    event->ignore();
    return false;
}

std::optional<SkillRowDelegate::Control> SkillRowDelegate::clickableControlAt(const QRect& rect, const SkillItem& skill,
                                                                              const QPoint& pos) const {
    const RowLayout layout = rowLayout(rect, skill);
    for (const Control& control : layout.controls) {
        if (control.isClickable() && control.rect.contains(pos))
            return control;
    }
    return std::nullopt;
}

void SkillRowDelegate::activate(const Control& control, const SkillItem& skill) {
    if (control.kind == Control::Kind::mountPill) {
        if (const auto project = m_state->selectedProject())
            ErrorAlert::of(*m_store).report(m_store->linkActions().setProjectEnabled(
                !m_store->projectStatus(skill, *project).isLinkedToSource(), skill, *project));
        return;
    }
    if (control.kind != Control::Kind::badge)
        return;
    const QList<AgentTarget>& targets = m_store->agentTargets();
    const auto target = std::find_if(targets.cbegin(), targets.cend(),
                                     [&](const AgentTarget& candidate) { return candidate.id == control.targetID; });
    if (target == targets.cend())
        return;
    // Copied: the action's refresh may replace the store's list.
    const AgentTarget chosen = *target;
    const bool linked = m_store->status(skill, chosen).isLinkedToSource();
    const auto apply = [store = QPointer<SkillsStore>(m_store), skill, chosen, linked] {
        if (store)
            ErrorAlert::of(*store).report(store->linkActions().setEnabled(!linked, skill, chosen));
    };
    if (linked)
        apply();
    else
        EffectiveLoadText::enableAfterAsking(
            m_view, chosen, skill, m_store->effectiveLoads(skill, chosen),
            [view = m_view, store = QPointer<SkillsStore>(m_store), skill, chosen, apply] {
                if (view && store)
                    AgentSwitchLine::enableAfterAsking(view, store, skill, chosen, apply);
            });
}
