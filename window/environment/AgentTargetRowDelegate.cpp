#include "window/environment/AgentTargetRowDelegate.h"

#include "window/environment/AgentTargetListModel.h"
#include "window/shared/IconLabel.h"
#include "window/shared/Style.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCoreApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionButton>
#include <QToolTip>

namespace {

constexpr int horizontalMargin = 10;
constexpr int spacing = 10;
constexpr int verticalPadding = 2;
constexpr int cellInset = 4;
constexpr int iconSize = 16;

QFont badgeFont() {
    QFont font = Style::font(Style::TextStyle::caption2);
    font.setWeight(QFont::DemiBold);
    return font;
}
QFont nameFont() {
    return Style::font(Style::TextStyle::headline);
}
QFont tagFont() {
    return Style::font(Style::TextStyle::caption2);
}
QFont pathFont() {
    return Style::monospacedFont(Style::TextStyle::caption2);
}
QFont buttonFont() {
    return Style::font(Style::TextStyle::footnote);
}

QString actionText(const QModelIndex& index) {
    return index.data(AgentTargetListModel::IsDetectedRole).toBool()
               ? QCoreApplication::translate("AgentTargetRowDelegate", "Finder")
               : QCoreApplication::translate("AgentTargetRowDelegate", "初始化");
}

QStyle* styleOf(const QWidget* widget) {
    return widget ? widget->style() : QApplication::style();
}

QStyleOptionButton buttonOption(const QString& text, const QRect& rect, const QStyleOptionViewItem& item) {
    QStyleOptionButton option;
    option.text = text;
    option.rect = rect;
    option.fontMetrics = QFontMetrics(buttonFont());
    option.palette = item.palette;
    option.state = QStyle::State_Raised | (item.state & QStyle::State_Enabled);
    return option;
}

// A compact button: the text with a little room around it, not the wide minimum of a dialog's push button.
QSize buttonSize(const QString& text) {
    const QFontMetrics metrics(buttonFont());
    return {metrics.horizontalAdvance(text) + 2 * 10, metrics.height() + 2 * 4};
}

QSize checkBoxSize(const QWidget* view) {
    const QStyle* style = styleOf(view);
    return {style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, view),
            style->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, view)};
}

int lineHeight(const QFont& font) {
    return QFontMetrics(font).height();
}

// The first line's pieces, padded as their backgrounds need.
int badgeHeight() {
    return lineHeight(badgeFont()) + 2 * 2;
}
int tagHeight() {
    return lineHeight(tagFont()) + 2 * 1;
}
int firstLineHeight() {
    return qMax(qMax(badgeHeight(), tagHeight()), lineHeight(nameFont()));
}
int blockHeight() {
    return firstLineHeight() + 2 + lineHeight(pathFont());
}

QRect centredVertically(int x, const QSize& size, const QRect& within) {
    return {x, within.center().y() - size.height() / 2 + 1, size.width(), size.height()};
}

} // namespace

QSize AgentTargetRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const int controls = qMax(buttonSize(actionText(index)).height(), checkBoxSize(option.widget).height());
    return {0, qMax(blockHeight(), controls) + 2 * (verticalPadding + cellInset)};
}

AgentTargetRowDelegate::Layout AgentTargetRowDelegate::layout(const QRect& rowRect, const QModelIndex& index,
                                                              const QWidget* view) const {
    Layout result;
    const QRect inner = rowRect.adjusted(horizontalMargin, cellInset + verticalPadding, -horizontalMargin,
                                         -(cellInset + verticalPadding));
    int left = inner.left();
    result.checkBox = centredVertically(left, checkBoxSize(view), inner);
    left = result.checkBox.right() + 1 + spacing;
    result.statusIcon = centredVertically(left, {iconSize, iconSize}, inner);
    left = result.statusIcon.right() + 1 + spacing;

    int right = inner.right() + 1;
    if (index.data(AgentTargetListModel::IsCustomRole).toBool()) {
        const QSize removeSize(iconSize + 6, iconSize + 6);
        result.removeButton = centredVertically(right - removeSize.width(), removeSize, inner);
        right = result.removeButton.left() - spacing;
    }
    const QSize actionSize = buttonSize(actionText(index));
    result.actionButton = centredVertically(right - actionSize.width(), actionSize, inner);
    right = result.actionButton.left() - spacing;

    // The text block: badge, name and tag on the first line, the directory below, centred as one.
    const int top = inner.center().y() - blockHeight() / 2 + 1;
    const int first = firstLineHeight();
    const QString badge = index.data(AgentTargetListModel::ShortLabelRole).toString();
    const QSize badgeSize(QFontMetrics(badgeFont()).horizontalAdvance(badge) + 2 * 5, badgeHeight());
    result.badge = QRect(QPoint(left, top + (first - badgeSize.height()) / 2), badgeSize);
    int x = result.badge.right() + 1 + 6;
    QSize tagSize;
    if (index.data(AgentTargetListModel::IsCustomRole).toBool())
        tagSize = QSize(QFontMetrics(tagFont()).horizontalAdvance(tr("自定义")) + 2 * 5, tagHeight());
    const int nameRoom = qMax(0, right - x - (tagSize.isValid() ? tagSize.width() + 6 : 0));
    const int nameWidth = qMin(nameRoom, QFontMetrics(nameFont()).horizontalAdvance(index.data().toString()) + 1);
    result.name = QRect(x, top, nameWidth, first);
    if (tagSize.isValid())
        result.customTag = QRect(QPoint(result.name.right() + 1 + 6, top + (first - tagSize.height()) / 2), tagSize);
    result.path = QRect(left, top + first + 2, qMax(0, right - left), lineHeight(pathFont()));
    return result;
}

QRect AgentTargetRowDelegate::controlRect(Control control, const QRect& rowRect, const QModelIndex& index,
                                          const QWidget* view) const {
    const Layout parts = layout(rowRect, index, view);
    switch (control) {
    case Control::checkBox:
        return parts.checkBox;
    case Control::actionButton:
        return parts.actionButton;
    case Control::removeButton:
        return parts.removeButton;
    case Control::none:
        break;
    }
    return {};
}

AgentTargetRowDelegate::Control AgentTargetRowDelegate::controlAt(const QPoint& position, const QRect& rowRect,
                                                                  const QModelIndex& index, const QWidget* view) const {
    const Layout parts = layout(rowRect, index, view);
    if (parts.checkBox.contains(position))
        return Control::checkBox;
    if (parts.actionButton.contains(position))
        return Control::actionButton;
    if (parts.removeButton.contains(position))
        return Control::removeButton;
    return Control::none;
}

void AgentTargetRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QWidget* view = option.widget;
    QStyle* style = styleOf(view);
    const QPalette& palette = option.palette;
    const Layout parts = layout(option.rect, index, view);
    const bool shown = index.data(AgentTargetListModel::IsShownRole).toBool();
    const bool detected = index.data(AgentTargetListModel::IsDetectedRole).toBool();
    const bool custom = index.data(AgentTargetListModel::IsCustomRole).toBool();
    const bool pressed = m_pressedIndex.isValid() && m_pressedIndex == index;
    const qreal ratio = painter->device()->devicePixelRatioF();

    QStyleOptionButton check;
    check.rect = parts.checkBox;
    check.palette = palette;
    check.state = (option.state & QStyle::State_Enabled) | (shown ? QStyle::State_On : QStyle::State_Off);
    if (pressed && m_pressedControl == Control::checkBox)
        check.state |= QStyle::State_Sunken;
    style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &check, painter, view);

    const QIcon statusIcon =
        QIcon::fromTheme(detected ? QStringLiteral("emblem-ok-symbolic") : QStringLiteral("corvala-circle-dashed"));
    painter->drawPixmap(parts.statusIcon,
                        IconLabel::tintedPixmap(statusIcon, parts.statusIcon.size(),
                                                detected ? Style::green(palette) : Style::secondary(palette), ratio));

    painter->setPen(Qt::NoPen);
    painter->setBrush(Style::withOpacity(palette.color(QPalette::WindowText), 0.1));
    painter->drawRoundedRect(QRectF(parts.badge), 4, 4);
    painter->setFont(badgeFont());
    painter->setPen(palette.color(QPalette::Text));
    painter->drawText(parts.badge, Qt::AlignCenter | Qt::TextSingleLine,
                      index.data(AgentTargetListModel::ShortLabelRole).toString());

    painter->setFont(nameFont());
    painter->setPen(shown ? palette.color(QPalette::Text) : Style::secondary(palette));
    painter->drawText(parts.name, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      QFontMetrics(nameFont()).elidedText(index.data().toString(), Qt::ElideRight, parts.name.width()));

    if (custom) {
        const QColor accent = Style::accent(palette);
        painter->setPen(Qt::NoPen);
        painter->setBrush(Style::withOpacity(accent, 0.15));
        const qreal radius = parts.customTag.height() / 2.0;
        painter->drawRoundedRect(QRectF(parts.customTag), radius, radius);
        painter->setFont(tagFont());
        painter->setPen(accent);
        painter->drawText(parts.customTag, Qt::AlignCenter | Qt::TextSingleLine, tr("自定义"));
    }

    painter->setFont(pathFont());
    const QString notice = index.data(AgentTargetListModel::NoticeRole).toString();
    // A notice goes first, in orange, so a narrow column cuts the path rather than the warning.
    painter->setPen(notice.isEmpty() ? Style::secondary(palette) : Style::orange(palette));
    const QString pathLine =
        notice.isEmpty() ? index.data(AgentTargetListModel::PathRole).toString()
                         : notice + QStringLiteral(" · ") + index.data(AgentTargetListModel::PathRole).toString();
    painter->drawText(
        parts.path, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
        QFontMetrics(pathFont())
            .elidedText(pathLine, notice.isEmpty() ? Qt::ElideMiddle : Qt::ElideRight, parts.path.width()));

    QStyleOptionButton action = buttonOption(actionText(index), parts.actionButton, option);
    if (pressed && m_pressedControl == Control::actionButton)
        action.state = (action.state & ~QStyle::State_Raised) | QStyle::State_Sunken;
    painter->setFont(buttonFont());
    style->drawControl(QStyle::CE_PushButton, &action, painter, view);

    if (custom) {
        if (pressed && m_pressedControl == Control::removeButton) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(Style::withOpacity(Style::red(palette), 0.15));
            painter->drawRoundedRect(QRectF(parts.removeButton), 4, 4);
        }
        const QRect icon(parts.removeButton.center() - QPoint(iconSize / 2 - 1, iconSize / 2 - 1),
                         QSize(iconSize, iconSize));
        painter->drawPixmap(icon, IconLabel::tintedPixmap(QIcon::fromTheme(QStringLiteral("user-trash")), icon.size(),
                                                          Style::red(palette), ratio));
    }
    painter->restore();
}

// The controls take their press and release for themselves; a click counts when both land on the same control.
bool AgentTargetRowDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                         const QModelIndex& index) {
    const auto type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::MouseButtonDblClick)
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    const auto* mouse = static_cast<QMouseEvent*>(event);
    const Control control = mouse->button() == Qt::LeftButton
                                ? controlAt(mouse->position().toPoint(), option.rect, index, option.widget)
                                : Control::none;
    if (type == QEvent::MouseButtonRelease) {
        const bool pressedAControl = m_pressedIndex.isValid();
        const bool sameControl = pressedAControl && m_pressedIndex == index && m_pressedControl == control;
        m_pressedIndex = QPersistentModelIndex();
        m_pressedControl = Control::none;
        if (control == Control::none && !pressedAControl && mouse->button() == Qt::LeftButton) {
            emit rowClicked(index.data(AgentTargetListModel::TargetIDRole).toString());
            return false;
        }
        if (control == Control::none || !sameControl)
            return control != Control::none;
        const QString id = index.data(AgentTargetListModel::TargetIDRole).toString();
        switch (control) {
        case Control::checkBox:
            emit checkBoxClicked(id);
            break;
        case Control::actionButton:
            emit actionButtonClicked(id);
            break;
        case Control::removeButton:
            emit removeButtonClicked(id);
            break;
        case Control::none:
            break;
        }
        return true;
    }
    if (control == Control::none)
        return false;
    if (type == QEvent::MouseButtonPress) {
        m_pressedIndex = index;
        m_pressedControl = control;
    }
    return true;
}

QString AgentTargetRowDelegate::toolTip(const QPoint& position, const QRect& rowRect, const QModelIndex& index,
                                        const QWidget* view) const {
    const Layout parts = layout(rowRect, index, view);
    if (parts.checkBox.contains(position))
        return (index.data(AgentTargetListModel::IsShownRole).toBool() ? tr("在列表中隐藏 ") : tr("在列表中显示 ")) +
               index.data().toString();
    if (parts.removeButton.contains(position))
        return tr("删除自定义 Agent");
    if (parts.name.contains(position) &&
        QFontMetrics(nameFont()).horizontalAdvance(index.data().toString()) > parts.name.width())
        return index.data().toString();
    // The directory is cut in the middle when the column is narrow.
    if (parts.path.contains(position)) {
        const QString notice = index.data(AgentTargetListModel::NoticeRole).toString();
        return notice.isEmpty() ? index.data(AgentTargetListModel::PathRole).toString()
                                : index.data(AgentTargetListModel::PathRole).toString() + QLatin1Char('\n') + notice;
    }
    return {};
}

bool AgentTargetRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                       const QModelIndex& index) {
    if (event->type() != QEvent::ToolTip || !index.isValid())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const QString text = toolTip(event->pos(), option.rect, index, view);
    if (text.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(event->globalPos(), text, view);
    return true;
}
