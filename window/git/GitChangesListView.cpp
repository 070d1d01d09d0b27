#include "window/git/GitChangesListView.h"

#include "store/GitModel.h"
#include "store/SkillsStore.h"
#include "window/git/GitChangedFilesModel.h"
#include "window/shared/EmptyStatePanel.h"
#include "window/shared/ErrorAlert.h"
#include "window/shared/SeparatorLine.h"
#include "window/shared/Style.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr int statusBoxWidth = 26;
constexpr int statusBoxPadding = 2;
constexpr int partSpacing = 10;
constexpr int rowPadding = 5;
constexpr int sideMargin = 12;

// One changed file: the status letters in an orange box, then the path, cut in the middle when too long so both
// the folder and the file name stay readable.
class GitChangedFileDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        const QFontMetrics metrics(Style::monospacedFont(Style::TextStyle::caption));
        return {statusBoxWidth + partSpacing + metrics.horizontalAdvance(u"M"_s) * 20,
                metrics.height() + 2 * statusBoxPadding + 2 * rowPadding};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QFont codeFont = Style::monospacedFont(Style::TextStyle::caption);
        codeFont.setBold(true);
        const QFont pathFont = Style::monospacedFont(Style::TextStyle::caption);
        const QColor orange = Style::orange(option.palette);

        const QRect content = option.rect.adjusted(sideMargin, rowPadding, -sideMargin, -rowPadding);
        const QRect box(content.left(), content.top(), statusBoxWidth, content.height());

        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(Style::withOpacity(orange, 0.18));
        painter->drawRoundedRect(QRectF(box), 4, 4);
        painter->setFont(codeFont);
        painter->setPen(orange);
        painter->drawText(box, Qt::AlignCenter, index.data(GitChangedFilesModel::StatusCodeRole).toString());

        const QRect pathRect = content.adjusted(statusBoxWidth + partSpacing, 0, 0, 0);
        painter->setFont(pathFont);
        painter->setPen(option.palette.color(QPalette::Text));
        const QString path = index.data(Qt::DisplayRole).toString();
        painter->drawText(pathRect, Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(pathFont).elidedText(path, Qt::ElideMiddle, pathRect.width()));
        painter->restore();
    }
};

QToolButton* toolbarButton(const QString& iconName, const QString& text, const QString& objectName, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setIcon(QIcon::fromTheme(iconName));
    button->setText(text);
    button->setToolTip(text);
    button->setAutoRaise(true);
    // A theme without the icon would leave a blank button; the label is the fallback.
    button->setToolButtonStyle(button->icon().isNull() ? Qt::ToolButtonTextOnly : Qt::ToolButtonIconOnly);
    return button;
}

} // namespace

GitChangesListView::GitChangesListView(SkillsStore* store, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
    , m_model(new GitChangedFilesModel(&GitModel::of(*store), this))
    , m_refreshButton(toolbarButton(u"view-refresh"_s, tr("刷新 Git 状态"), u"refreshGitButton"_s, this))
    , m_enclosingRepositoryBanner(new QLabel(this))
    , m_stack(new QStackedWidget(this))
    , m_notRepositoryPanel(EmptyStatePanel::create(u"vcs-branch"_s, tr("尚未初始化 Git 仓库"),
                                                   tr("~/skills/ 当前不是 Git 仓库"), m_stack))
    , m_initializeButton(
          m_notRepositoryPanel->addProminentButton(tr("初始化 Git 仓库 (git init)"), u"initializeGitButton"_s))
    , m_cleanPanel(EmptyStatePanel::create(u"emblem-ok-symbolic"_s, tr("工作区干净"), QString(), m_stack))
    , m_list(new QListView(m_stack)) {
    setWindowTitle(tr("仓库 Git"));
    m_notRepositoryPanel->setObjectName(u"notRepositoryPanel"_s);
    m_cleanPanel->setObjectName(u"cleanPanel"_s);

    auto* title = new QLabel(windowTitle(), this);
    title->setObjectName(u"navigationTitle"_s);
    title->setFont(Style::font(Style::TextStyle::headline));
    auto* header = new QHBoxLayout;
    header->setContentsMargins(12, 8, 8, 8);
    header->addWidget(title, 1);
    header->addWidget(m_refreshButton);

    auto* divider = new SeparatorLine(this);

    m_enclosingRepositoryBanner->setObjectName(u"enclosingRepositoryBanner"_s);
    m_enclosingRepositoryBanner->setTextFormat(Qt::PlainText);
    m_enclosingRepositoryBanner->setWordWrap(true);
    m_enclosingRepositoryBanner->setContentsMargins(12, 6, 12, 6);
    m_enclosingRepositoryBanner->setFont(Style::font(Style::TextStyle::caption));
    QPalette bannerPalette = m_enclosingRepositoryBanner->palette();
    bannerPalette.setColor(QPalette::WindowText, Style::orange(bannerPalette));
    m_enclosingRepositoryBanner->setPalette(bannerPalette);

    m_list->setObjectName(u"changesList"_s);
    m_list->setModel(m_model);
    m_list->setItemDelegate(new GitChangedFileDelegate(m_list));
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setContextMenuPolicy(Qt::NoContextMenu);
    m_list->setUniformItemSizes(true);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    m_stack->addWidget(m_notRepositoryPanel);
    m_stack->addWidget(m_cleanPanel);
    m_stack->addWidget(m_list);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(header);
    layout->addWidget(divider);
    layout->addWidget(m_enclosingRepositoryBanner);
    layout->addWidget(m_stack, 1);

    GitModel* git = &GitModel::of(*m_store);
    connect(m_refreshButton, &QToolButton::clicked, git, &GitModel::refreshStatus);
    connect(m_initializeButton, &QPushButton::clicked, this, [git, store = m_store] {
        // A failure goes to the window's alert, also when this screen has been left meanwhile.
        git->initializeGitRepository(ErrorAlert::of(*store).reporter());
    });
    connect(git, &GitModel::statusChanged, this, &GitChangesListView::updateContent);
    connect(git, &GitModel::isBusyChanged, this, &GitChangesListView::updateContent);
    updateContent();
}

void GitChangesListView::updateContent() {
    const GitModel& git = GitModel::of(*m_store);
    const GitStatusSnapshot& status = git.status();
    m_initializeButton->setEnabled(!git.isBusy());
    // Paths in the list are relative to that repository's top, and only this folder's part is listed.
    m_enclosingRepositoryBanner->setVisible(status.isGitRepository && status.enclosingRepository.has_value());
    m_enclosingRepositoryBanner->setText(tr("位于另一个仓库中：") + status.enclosingRepository.value_or(QString()));
    if (!status.isGitRepository) {
        m_stack->setCurrentWidget(m_notRepositoryPanel);
    } else if (status.changedFiles.isEmpty()) {
        m_cleanPanel->setDescription(tr("当前分支 ") + status.branch.value_or(u"HEAD"_s) + tr(" 没有未提交的变更"));
        m_stack->setCurrentWidget(m_cleanPanel);
    } else {
        m_stack->setCurrentWidget(m_list);
    }
}
