#include "window/registry/RegistrySkillRowView.h"

#include "window/registry/RegistrySkillListModel.h"
#include "window/shared/ActivitySpinner.h"
#include "window/shared/IconLabel.h"
#include "window/shared/Style.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCoreApplication>
#include <QHelpEvent>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QtMath>

using namespace Qt::StringLiterals;

namespace {

constexpr int horizontalInset = 12;
constexpr int verticalInset = 6;
constexpr int partSpacing = 12;
constexpr int nameMarkSpacing = 5;
constexpr int lineSpacing = 3;
constexpr int installsLineSpacing = 1;
constexpr int buttonHorizontalPadding = 10;
constexpr int buttonVerticalPadding = 4;

QFont nameFont() {
    return Style::font(Style::TextStyle::headline);
}
QFont captionFont() {
    return Style::font(Style::TextStyle::caption);
}
QFont installsFont() {
    QFont font = Style::font(Style::TextStyle::subheadline);
    font.setWeight(QFont::DemiBold);
    return font;
}
QFont installsCaptionFont() {
    return Style::font(Style::TextStyle::caption2);
}
QFont buttonFont() {
    return Style::font(Style::TextStyle::footnote);
}

QString actionTitle(const QModelIndex& index) {
    if (index.data(RegistrySkillListModel::ActionRole).value<RegistrySkillListModel::Action>() !=
        RegistrySkillListModel::Action::showLocalSkill)
        return u"Install"_s;
    return index.data(RegistrySkillListModel::HasUpdateRole).toBool()
               ? QCoreApplication::translate("RegistrySkillRowView", "可更新")
               : QCoreApplication::translate("RegistrySkillRowView", "已入库");
}

RegistrySkillListModel::Action actionOf(const QModelIndex& index) {
    return index.data(RegistrySkillListModel::ActionRole).value<RegistrySkillListModel::Action>();
}

} // namespace

struct RegistrySkillRowView::Geometry {
    QRect name;
    QRect officialMark;
    QRect linkIcon;
    QRect source;
    QRect installs;
    QRect installsCaption;
    QRect action;
};

RegistrySkillRowView::Geometry RegistrySkillRowView::geometry(const QRect& rowRect, const QModelIndex& index) const {
    const QFontMetrics nameMetrics(nameFont());
    const QFontMetrics captionMetrics(captionFont());
    const QFontMetrics installsMetrics(installsFont());
    const QFontMetrics installsCaptionMetrics(installsCaptionFont());
    const QFontMetrics buttonMetrics(buttonFont());
    const QRect content = rowRect.adjusted(horizontalInset, verticalInset, -horizontalInset, -verticalInset);
    const int middle = content.center().y();
    Geometry result;

    const RegistrySkillListModel::Action action = actionOf(index);
    const int buttonHeight = buttonMetrics.height() + 2 * buttonVerticalPadding;
    const int actionWidth = action == RegistrySkillListModel::Action::installing
                                ? spinnerSlotWidth
                                : buttonMetrics.horizontalAdvance(actionTitle(index)) + 2 * buttonHorizontalPadding;
    result.action = QRect(content.right() + 1 - actionWidth, middle - buttonHeight / 2, actionWidth, buttonHeight);

    const QString installs = index.data(RegistrySkillListModel::FormattedInstallsRole).toString();
    const int installsWidth =
        qMax(installsMetrics.horizontalAdvance(installs), installsCaptionMetrics.horizontalAdvance(u"installs"_s));
    const int installsHeight = installsMetrics.height() + installsLineSpacing + installsCaptionMetrics.height();
    const int installsLeft = result.action.left() - partSpacing - installsWidth;
    const int installsTop = middle - installsHeight / 2;
    result.installs = QRect(installsLeft, installsTop, installsWidth, installsMetrics.height());
    result.installsCaption = QRect(installsLeft, result.installs.bottom() + 1 + installsLineSpacing, installsWidth,
                                   installsCaptionMetrics.height());

    const int textRight = installsLeft - partSpacing;
    const int columnHeight = nameMetrics.height() + lineSpacing + captionMetrics.height();
    const int top = middle - columnHeight / 2;
    const bool official = index.data(RegistrySkillListModel::IsOfficialRole).toBool();
    const int markSide = captionMetrics.height();
    const int markRoom = official ? nameMarkSpacing + markSide : 0;
    // Rounded up: eliding measures in fractions, and a width rounded down would cut the last letter of a name that
    // fits.
    const int fullNameWidth =
        qCeil(QFontMetricsF(nameFont()).horizontalAdvance(index.data(Qt::DisplayRole).toString())) + 1;
    const int nameWidth = qMax(0, qMin(fullNameWidth, textRight - content.left() - markRoom));
    result.name = QRect(content.left(), top, nameWidth, nameMetrics.height());
    if (official)
        result.officialMark = QRect(result.name.right() + 1 + nameMarkSpacing,
                                    result.name.center().y() - markSide / 2 + 1, markSide, markSide);

    const int sourceTop = result.name.bottom() + 1 + lineSpacing;
    result.linkIcon = QRect(content.left(), sourceTop, markSide, markSide);
    result.source = QRect(result.linkIcon.right() + 5, sourceTop, qMax(0, textRight - result.linkIcon.right() - 5),
                          captionMetrics.height());
    return result;
}

QRect RegistrySkillRowView::actionRect(const QRect& rowRect, const QModelIndex& index) const {
    return geometry(rowRect, index).action;
}

QRect RegistrySkillRowView::officialMarkRect(const QRect& rowRect, const QModelIndex& index) const {
    return geometry(rowRect, index).officialMark;
}

QSize RegistrySkillRowView::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    const int textColumn = QFontMetrics(nameFont()).height() + lineSpacing + QFontMetrics(captionFont()).height();
    const int installsColumn =
        QFontMetrics(installsFont()).height() + installsLineSpacing + QFontMetrics(installsCaptionFont()).height();
    const int button = QFontMetrics(buttonFont()).height() + 2 * buttonVerticalPadding;
    return {320, qMax(textColumn, qMax(installsColumn, button)) + 2 * verticalInset};
}

void RegistrySkillRowView::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    // The style draws the row's background and selection; everything on it is ours.
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    background.text.clear();
    background.icon = QIcon();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);

    const Geometry parts = geometry(option.rect, index);
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette::ColorGroup group = !(option.state & QStyle::State_Enabled) ? QPalette::Disabled
                                       : (option.state & QStyle::State_Active) ? QPalette::Active
                                                                               : QPalette::Inactive;
    const QColor text = option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text);
    const QColor secondary = selected ? Style::withOpacity(text, 0.75) : Style::secondary(option.palette);

    painter->save();
    painter->setPen(text);
    painter->setFont(nameFont());
    const QString name = index.data(Qt::DisplayRole).toString();
    painter->drawText(parts.name, Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(nameFont()).elidedText(name, Qt::ElideRight, parts.name.width()));
    const qreal ratio = painter->device()->devicePixelRatioF();
    if (!parts.officialMark.isEmpty())
        painter->drawPixmap(parts.officialMark,
                            IconLabel::tintedPixmap(QIcon::fromTheme(u"emblem-ok-symbolic"_s),
                                                    parts.officialMark.size(),
                                                    selected ? text : Style::blue(option.palette), ratio));
    painter->drawPixmap(parts.linkIcon, IconLabel::tintedPixmap(QIcon::fromTheme(u"insert-link"_s),
                                                                parts.linkIcon.size(), secondary, ratio));
    painter->setFont(captionFont());
    painter->setPen(secondary);
    const QString source = index.data(RegistrySkillListModel::SourceRole).toString();
    painter->drawText(parts.source, Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(captionFont()).elidedText(source, Qt::ElideRight, parts.source.width()));

    painter->setFont(installsFont());
    painter->setPen(text);
    painter->drawText(parts.installs, Qt::AlignRight | Qt::AlignVCenter,
                      index.data(RegistrySkillListModel::FormattedInstallsRole).toString());
    painter->setFont(installsCaptionFont());
    painter->setPen(secondary);
    painter->drawText(parts.installsCaption, Qt::AlignRight | Qt::AlignVCenter, u"installs"_s);

    const RegistrySkillListModel::Action action = actionOf(index);
    if (action == RegistrySkillListModel::Action::installing) {
        const int side = 16;
        ActivitySpinner::paint(
            painter, QRectF(parts.action.center().x() - side / 2.0, parts.action.center().y() - side / 2.0, side, side),
            secondary);
    } else {
        QStyleOptionButton button;
        button.rect = parts.action;
        button.text = actionTitle(index);
        button.palette = option.palette;
        button.fontMetrics = QFontMetrics(buttonFont());
        button.state = QStyle::State_Enabled | QStyle::State_Raised;
        if (m_pressedIndex.isValid() && m_pressedIndex == index)
            button.state = QStyle::State_Enabled | QStyle::State_Sunken;
        painter->setFont(buttonFont());
        style->drawControl(QStyle::CE_PushButton, &button, painter, widget);
    }
    painter->restore();
}

bool RegistrySkillRowView::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                       const QModelIndex& index) {
    const auto type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::MouseButtonDblClick)
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    const auto* mouse = static_cast<QMouseEvent*>(event);
    const bool onButton = mouse->button() == Qt::LeftButton &&
                          actionOf(index) != RegistrySkillListModel::Action::installing &&
                          actionRect(option.rect, index).contains(mouse->position().toPoint());
    if (type == QEvent::MouseButtonRelease) {
        const bool wasPressed = m_pressedIndex.isValid() && m_pressedIndex == index;
        m_pressedIndex = QPersistentModelIndex();
        if (onButton && wasPressed) {
            emit actionTriggered(index);
            return true;
        }
        return false;
    }
    if (!onButton)
        return false;
    // A press on the button belongs to the button: the row is not selected by it.
    m_pressedIndex = index;
    return true;
}

bool RegistrySkillRowView::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) {
    if (event->type() != QEvent::ToolTip || !index.isValid())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const Geometry parts = geometry(option.rect, index);
    QString help;
    QRect area;
    if (parts.officialMark.contains(event->pos())) {
        help = tr("官方认证");
        area = parts.officialMark;
    } else if (parts.action.contains(event->pos())) {
        help = index.data(RegistrySkillListModel::ActionHelpRole).toString();
        area = parts.action;
    } else if (parts.name.contains(event->pos())) {
        // A name or source cut to fit says itself in full.
        const QString name = index.data(Qt::DisplayRole).toString();
        if (QFontMetrics(nameFont()).horizontalAdvance(name) > parts.name.width())
            help = name;
        area = parts.name;
    } else if (parts.source.contains(event->pos())) {
        const QString source = index.data(RegistrySkillListModel::SourceRole).toString();
        if (QFontMetrics(captionFont()).horizontalAdvance(source) > parts.source.width())
            help = source;
        area = parts.source;
    }
    if (help.isEmpty()) {
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    QToolTip::showText(event->globalPos(), help, view->viewport(), area);
    return true;
}
