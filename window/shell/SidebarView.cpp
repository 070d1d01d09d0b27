#include "window/shell/SidebarView.h"

#include "core/fs/Paths.h"
#include "store/SkillsStore.h"
#include "window/shared/ErrorAlert.h"
#include "window/shared/Style.h"
#include "window/shell/SidebarModel.h"
#include "window/shell/WindowState.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEvent>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QToolTip>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// The warning mark is a monochrome theme icon; tinting its pixels keeps it orange on light and dark themes.
QPixmap tinted(const QIcon& icon, const QSize& size, qreal devicePixelRatio, const QColor& color) {
    QPixmap pixmap = icon.pixmap(size, devicePixelRatio);
    QPainter painter(&pixmap);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), color);
    return pixmap;
}

class SidebarDelegate final : public QStyledItemDelegate {
public:
    SidebarDelegate(WindowState* state, QObject* parent)
        : QStyledItemDelegate(parent)
        , m_state(state) {}

    // The red count of skills with errors on the all-skills row, left of the skill count; empty where none shows.
    static QRect errorBadgeRect(const QStyleOptionViewItem& option, const QModelIndex& index) {
        const int errors = index.data(SidebarModel::ErrorCountRole).toInt();
        if (errors <= 0)
            return {};
        const QRect rect = option.rect.adjusted(8, 0, -8, 0);
        int right = rect.right() - 4;
        const QVariant count = index.data(SidebarModel::CountRole);
        const QFont font = Style::font(Style::TextStyle::caption);
        const QFontMetrics metrics(font);
        if (count.isValid())
            right -= metrics.horizontalAdvance(QString::number(count.toInt())) + 8;
        const int width = metrics.horizontalAdvance(QString::number(errors)) + 10;
        const int height = metrics.height() + 2;
        return QRect(right - width, rect.center().y() - height / 2 + 1, width, height);
    }

    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override {
        if (event->type() == QEvent::MouseButtonRelease &&
            errorBadgeRect(option, index).contains(static_cast<QMouseEvent*>(event)->position().toPoint())) {
            m_state->showSkillsWithErrors();
            return true;
        }
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    }

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
        const QRect badge = errorBadgeRect(option, index);
        if (event->type() == QEvent::ToolTip && badge.contains(event->pos())) {
            QToolTip::showText(
                event->globalPos(),
                QCoreApplication::translate("SidebarDelegate", "%1 个 Skill 有智能体会拒绝加载的错误，点击只看它们")
                    .arg(index.data(SidebarModel::ErrorCountRole).toInt()),
                view->viewport(), badge);
            return true;
        }
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const int lineHeight = option.fontMetrics.height();
        switch (index.data(SidebarModel::RowKindRole).value<SidebarModel::RowKind>()) {
        case SidebarModel::RowKind::section:
            return {0, lineHeight + 16};
        case SidebarModel::RowKind::hint:
            return {0, lineHeight + 8};
        case SidebarModel::RowKind::item:
            break;
        }
        return {0, std::max(lineHeight, 16) + 10};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& styleOption, const QModelIndex& index) const override {
        QStyleOptionViewItem option = styleOption;
        initStyleOption(&option, index);
        const QWidget* widget = option.widget;
        const QRect rect = option.rect.adjusted(8, 0, -8, 0);
        painter->save();
        // Section and hint rows are disabled only so they cannot be selected; their text reads as a label, not as a
        // greyed-out item, so it takes the active colours.
        QPalette labelPalette = option.palette;
        labelPalette.setCurrentColorGroup(QPalette::Active);
        switch (index.data(SidebarModel::RowKindRole).value<SidebarModel::RowKind>()) {
        case SidebarModel::RowKind::section: {
            QFont font = Style::font(Style::TextStyle::caption);
            font.setBold(true);
            painter->setFont(font);
            painter->setPen(Style::secondary(labelPalette));
            painter->drawText(rect.adjusted(0, 8, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, option.text);
            break;
        }
        case SidebarModel::RowKind::hint:
            painter->setFont(Style::font(Style::TextStyle::caption));
            painter->setPen(Style::secondary(labelPalette));
            painter->drawText(rect, Qt::AlignLeft | Qt::AlignVCenter,
                              QFontMetrics(painter->font()).elidedText(option.text, Qt::ElideRight, rect.width()));
            break;
        case SidebarModel::RowKind::item:
            paintItem(painter, option, index, rect, widget);
            break;
        }
        painter->restore();
    }

private:
    WindowState* m_state;

    static void paintItem(QPainter* painter, QStyleOptionViewItem& option, const QModelIndex& index, QRect rect,
                          const QWidget* widget) {
        const QString title = option.text;
        option.text.clear();
        option.icon = QIcon();
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &option, painter, widget);

        const bool selected = option.state.testFlag(QStyle::State_Selected);
        const QColor textColor = option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
        const qreal ratio = painter->device()->devicePixelRatioF();
        const QSize iconSize(16, 16);

        const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
        const QRect iconRect(QPoint(rect.left() + 4, rect.center().y() - iconSize.height() / 2 + 1), iconSize);
        if (!icon.isNull())
            painter->drawPixmap(iconRect,
                                tinted(icon, iconSize, ratio, selected ? textColor : Style::accent(option.palette)));

        int right = rect.right() - 4;
        const QVariant count = index.data(SidebarModel::CountRole);
        if (count.isValid()) {
            const QFont font = Style::font(Style::TextStyle::caption);
            const QString text = QString::number(count.toInt());
            const int width = QFontMetrics(font).horizontalAdvance(text);
            painter->setFont(font);
            painter->setPen(selected ? textColor : Style::secondary(option.palette));
            painter->drawText(QRect(right - width, rect.top(), width, rect.height()), Qt::AlignRight | Qt::AlignVCenter,
                              text);
            right -= width + 8;
        }
        if (const QRect badge = errorBadgeRect(option, index); !badge.isEmpty()) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(Style::red(option.palette));
            painter->drawRoundedRect(QRectF(badge), badge.height() / 2.0, badge.height() / 2.0);
            painter->setFont(Style::font(Style::TextStyle::caption));
            painter->setPen(Qt::white);
            painter->drawText(badge, Qt::AlignCenter,
                              QString::number(index.data(SidebarModel::ErrorCountRole).toInt()));
            right = badge.left() - 8;
        }
        if (index.data(SidebarModel::WarningRole).toBool()) {
            const QSize markSize(12, 12);
            const QRect markRect(QPoint(right - markSize.width(), rect.center().y() - markSize.height() / 2 + 1),
                                 markSize);
            painter->drawPixmap(markRect, tinted(QIcon::fromTheme(QStringLiteral("dialog-warning")), markSize, ratio,
                                                 Style::orange(option.palette)));
            right -= markSize.width() + 8;
        }

        const QRect titleRect(iconRect.right() + 8, rect.top(), right - iconRect.right() - 8, rect.height());
        painter->setFont(option.font);
        painter->setPen(textColor);
        painter->drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
                          option.fontMetrics.elidedText(title, Qt::ElideRight, titleRect.width()));
    }
};

// Section titles and the hint cannot be selected; the arrow keys step over them instead of stopping there. The
// sidebar is two of these, one above the other, and the keys step from the last row of one to the first of the
// next as if they were one list.
class SidebarListView final : public QListView {
public:
    using QListView::QListView;

    SidebarListView* previousList = nullptr;
    SidebarListView* nextList = nullptr;

    // The first selectable row in view from `row` on, in the direction of `step`; invalid when there is none.
    QModelIndex selectableRow(int row, int step) const {
        for (; model() && row >= 0 && row < model()->rowCount(); row += step) {
            const QModelIndex candidate = model()->index(row, 0);
            if (!isRowHidden(row) && candidate.flags().testFlag(Qt::ItemIsSelectable))
                return candidate;
        }
        return {};
    }

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override {
        int step = 0;
        if (action == MoveUp || action == MovePrevious)
            step = -1;
        else if (action == MoveDown || action == MoveNext)
            step = 1;
        if (step == 0 || !model())
            return QListView::moveCursor(action, modifiers);
        const QModelIndex current = currentIndex();
        const int start = current.isValid() && !isRowHidden(current.row()) ? current.row() + step
                          : step > 0                                       ? 0
                                                                           : model()->rowCount() - 1;
        if (const QModelIndex candidate = selectableRow(start, step); candidate.isValid())
            return candidate;
        SidebarListView* neighbour = step > 0 ? nextList : previousList;
        const QModelIndex across =
            neighbour ? neighbour->selectableRow(step > 0 ? 0 : model()->rowCount() - 1, step) : QModelIndex();
        if (!across.isValid())
            return current;
        neighbour->setFocus(Qt::OtherFocusReason);
        neighbour->setCurrentIndex(across);
        // Nothing to move to here: the selection has left this list (and the key is ignored).
        return {};
    }
};

} // namespace

SidebarView::SidebarView(SkillsStore* store, WindowState* state, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
    , m_state(state)
    , m_model(new SidebarModel(store, this))
    , m_list(new SidebarListView(this))
    , m_pinnedList(new SidebarListView(this)) {
    setObjectName(QStringLiteral("sidebar"));
    setAcceptDrops(true);

    auto* title = new QLabel(QStringLiteral("Corvala"), this);
    title->setObjectName(QStringLiteral("sidebarTitle"));
    QFont titleFont = title->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.25);
    title->setFont(titleFont);
    title->setContentsMargins(14, 10, 14, 4);

    m_list->setObjectName(QStringLiteral("sidebarList"));
    m_pinnedList->setObjectName(QStringLiteral("sidebarPinnedList"));
    for (QListView* list : {m_list, m_pinnedList}) {
        list->setModel(m_model);
        list->setItemDelegate(new SidebarDelegate(m_state, list));
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        list->setEditTriggers(QAbstractItemView::NoEditTriggers);
        list->setFrameShape(QFrame::NoFrame);
        list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        list->setUniformItemSizes(false);
        list->setContextMenuPolicy(Qt::CustomContextMenu);
        list->setAttribute(Qt::WA_MacShowFocusRect, false);
        // A sidebar sits on the window colour, not on the white of a content list.
        list->viewport()->setAutoFillBackground(false);
        connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                [this, list] { takeSelectionFromList(list); });
        connect(list, &QWidget::customContextMenuRequested, this,
                [this, list](const QPoint& position) { showContextMenu(list, position); });
    }
    static_cast<SidebarListView*>(m_list)->nextList = static_cast<SidebarListView*>(m_pinnedList);
    static_cast<SidebarListView*>(m_pinnedList)->previousList = static_cast<SidebarListView*>(m_list);
    m_pinnedList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_pinnedList->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(title);
    layout->addWidget(m_list, 1);
    layout->addWidget(m_pinnedList);

    connect(m_state, &WindowState::selectedSidebarItemChanged, this, &SidebarView::showSelectionFromStore);
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        splitRowsBetweenLists();
        placeAddProjectButton();
        showSelectionFromStore();
    });
    splitRowsBetweenLists();
    placeAddProjectButton();
    showSelectionFromStore();
}

QRect SidebarView::errorBadgeRect(const QModelIndex& index) const {
    QListView* list = listViewShowing(index);
    if (!list)
        return {};
    QStyleOptionViewItem option;
    option.rect = list->visualRect(index);
    return SidebarDelegate::errorBadgeRect(option, index);
}

QListView* SidebarView::listViewShowing(const QModelIndex& index) const {
    return index.isValid() && index.row() >= m_model->pinnedSectionRow() ? m_pinnedList : m_list;
}

void SidebarView::splitRowsBetweenLists() {
    const int pinned = m_model->pinnedSectionRow();
    int pinnedHeight = 0;
    for (int row = 0; row < m_model->rowCount(); ++row) {
        m_list->setRowHidden(row, row >= pinned);
        m_pinnedList->setRowHidden(row, row < pinned);
        if (row >= pinned)
            pinnedHeight += m_pinnedList->sizeHintForRow(row);
    }
    m_pinnedList->setFixedHeight(pinnedHeight + 2 * m_pinnedList->frameWidth() + 6);
}

void SidebarView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Row heights follow the font.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        splitRowsBetweenLists();
}

void SidebarView::showSelectionFromStore() {
    const QModelIndex index =
        m_state->selectedSidebarItem() ? m_model->indexOf(*m_state->selectedSidebarItem()) : QModelIndex();
    m_updatingSelection = true;
    QListView* showing = index.isValid() ? listViewShowing(index) : nullptr;
    for (QListView* list : {m_list, m_pinnedList}) {
        if (list == showing) {
            list->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
            list->scrollTo(index);
        } else {
            list->selectionModel()->clearSelection();
            list->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
        }
    }
    m_updatingSelection = false;
}

void SidebarView::takeSelectionFromList(QListView* list) {
    if (m_updatingSelection)
        return;
    const QModelIndexList selected = list->selectionModel()->selectedIndexes();
    if (selected.isEmpty()) {
        // Nothing can be unselected by a click (a control-click on the highlighted row): the store's choice stays.
        showSelectionFromStore();
        return;
    }
    if (const auto selection = SidebarModel::selection(selected.first()))
        m_state->setSelectedSidebarItem(selection);
}

// The projects header carries a real button so it can be reached by tab and by tests; the delegate paints the
// header text beneath it.
void SidebarView::placeAddProjectButton() {
    for (int row = 0; row < m_model->rowCount(); ++row) {
        const QModelIndex index = m_model->index(row);
        if (!index.data(SidebarModel::HasAddButtonRole).toBool())
            continue;
        auto* holder = new QWidget;
        holder->setAttribute(Qt::WA_TranslucentBackground);
        auto* layout = new QHBoxLayout(holder);
        layout->setContentsMargins(0, 8, 8, 0);
        layout->addStretch(1);
        auto* button = new QToolButton(holder);
        button->setObjectName(QStringLiteral("addProjectButton"));
        button->setIcon(QIcon::fromTheme(QStringLiteral("list-add")));
        button->setToolTip(tr("添加本地项目目录"));
        button->setAutoRaise(true);
        button->setIconSize(QSize(14, 14));
        connect(button, &QToolButton::clicked, this, [this] { m_state->pickAndAddProject(); });
        layout->addWidget(button);
        m_list->setIndexWidget(index, holder);
    }
}

void SidebarView::showContextMenu(QListView* list, const QPoint& position) {
    const auto selection = SidebarModel::selection(list->indexAt(position));
    if (!selection || !selection->isProject())
        return;
    for (const ProjectItem& project : m_store->projects()) {
        if (project.id == selection->projectID()) {
            makeProjectMenu(project)->popup(list->viewport()->mapToGlobal(position));
            return;
        }
    }
}

QMenu* SidebarView::makeProjectMenu(const ProjectItem& project) {
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("projectContextMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The menu may outlive the row (a reload while it is open); it works on its own copy of the project.
    QAction* reveal = menu->addAction(QIcon::fromTheme(QStringLiteral("folder")), tr("在 Finder 中显示"));
    reveal->setObjectName(QStringLiteral("revealProjectAction"));
    connect(reveal, &QAction::triggered, m_store, [store = m_store, project] {
        store->environmentActions().revealInFileManager(project.path, ErrorAlert::of(*store).reporter());
    });
    QAction* terminal = menu->addAction(QIcon::fromTheme(QStringLiteral("utilities-terminal")), tr("在终端打开"));
    terminal->setObjectName(QStringLiteral("openProjectInTerminalAction"));
    connect(terminal, &QAction::triggered, m_store, [store = m_store, project] {
        ErrorAlert::of(*store).report(store->environmentActions().openInTerminal(project.path));
    });
    menu->addSeparator();
    // Red, like every action that takes something away.
    const QSize iconSize(16, 16);
    const QPixmap trash =
        tinted(QIcon::fromTheme(QStringLiteral("user-trash")), iconSize, devicePixelRatioF(), Style::red(palette()));
    QAction* remove = menu->addAction(QIcon(trash), tr("移除项目"));
    remove->setObjectName(QStringLiteral("removeProjectAction"));
    connect(remove, &QAction::triggered, m_store, [store = m_store, project] {
        ErrorAlert::of(*store).report(store->projectActions().removeProject(project));
    });
    return menu;
}

bool SidebarView::addDroppedProjects(const QMimeData* mimeData) {
    if (!mimeData || !mimeData->hasUrls())
        return false;
    bool added = false;
    for (const QUrl& url : mimeData->urls()) {
        if (!url.isLocalFile())
            continue;
        const QString path = url.toLocalFile();
        if (path.isEmpty() || !FileSystem::isDirectory(path))
            continue;
        m_state->addProject(FileSystem::standardizedPath(path));
        added = true;
    }
    return added;
}

namespace {

bool carriesLocalFiles(const QMimeData* mimeData) {
    if (!mimeData || !mimeData->hasUrls())
        return false;
    const QList<QUrl> urls = mimeData->urls();
    return std::any_of(urls.cbegin(), urls.cend(), [](const QUrl& url) { return url.isLocalFile(); });
}

} // namespace

void SidebarView::dragEnterEvent(QDragEnterEvent* event) {
    if (carriesLocalFiles(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void SidebarView::dragMoveEvent(QDragMoveEvent* event) {
    if (carriesLocalFiles(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void SidebarView::dropEvent(QDropEvent* event) {
    if (addDroppedProjects(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}
