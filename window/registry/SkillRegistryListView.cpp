#include "window/registry/SkillRegistryListView.h"

#include "store/RegistryModel.h"
#include "store/SkillsStore.h"
#include "store/SourceModel.h"
#include "window/registry/InstallRegistrySkillDialog.h"
#include "window/registry/RegistrySkillListModel.h"
#include "window/registry/RegistrySkillRowView.h"
#include "window/shared/ActivitySpinner.h"
#include "window/shared/EmptyStatePanel.h"
#include "window/shared/ErrorAlert.h"
#include "window/shared/IconLabel.h"
#include "window/shared/SearchField.h"
#include "window/shared/SeparatorLine.h"
#include "window/shared/Style.h"
#include "window/shell/WindowState.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QShowEvent>
#include <QStackedWidget>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

QString iconName(RegistryLeaderboard leaderboard) {
    switch (leaderboard) {
    case RegistryLeaderboard::allTime:
        return u"games-highscores"_s;
    case RegistryLeaderboard::trending:
        return u"office-chart-line"_s;
    case RegistryLeaderboard::hot:
        return u"corvala-flame"_s;
    }
    return {};
}

} // namespace

SkillRegistryListView::SkillRegistryListView(SkillsStore* store, WindowState* state, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
    , m_registry(&RegistryModel::of(*store))
    , m_state(state)
    , m_model(new RegistrySkillListModel(store, this))
    , m_delegate(new RegistrySkillRowView(this))
    , m_searchField(new SearchField(this))
    , m_refreshButton(new QToolButton(this))
    , m_barSpinner(new ActivitySpinner(this))
    , m_stack(new QStackedWidget(this))
    , m_list(new QListView(m_stack))
    , m_loadingPanel(new QWidget(m_stack))
    , m_errorPanel(EmptyStatePanel::create(u"network-offline"_s, tr("加载技能市场失败"), QString(), m_stack))
    , m_emptyPanel(EmptyStatePanel::create(u"edit-find"_s, tr("未找到匹配的 Skill"),
                                           tr("请尝试更换搜索关键词或切换榜单"), m_stack))
    , m_errorBanner(new QFrame(this))
    , m_errorBannerText(new QLabel(m_errorBanner)) {
    setWindowTitle(u"Skill Registry"_s);

    // The column's toolbar: title, search field, refresh.
    auto* title = new QLabel(windowTitle(), this);
    title->setObjectName(u"navigationTitle"_s);
    title->setFont(Style::font(Style::TextStyle::headline));
    m_searchField->setPlaceholderText(searchPlaceholder(store));
    m_refreshButton->setObjectName(u"refreshRegistryButton"_s);
    m_refreshButton->setIcon(QIcon::fromTheme(u"view-refresh"_s));
    m_refreshButton->setText(tr("刷新榜单"));
    m_refreshButton->setToolTip(m_refreshButton->text());
    m_refreshButton->setAutoRaise(true);
    m_refreshButton->setToolButtonStyle(m_refreshButton->icon().isNull() ? Qt::ToolButtonTextOnly
                                                                         : Qt::ToolButtonIconOnly);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(12, 8, 8, 8);
    header->setSpacing(8);
    header->addWidget(title);
    header->addWidget(m_searchField, 1);
    header->addWidget(m_refreshButton);
    // Whether installed skills' sources moved; rows whose local copy has an update then say "可更新".
    auto* checkUpdates = new QToolButton(this);
    checkUpdates->setObjectName(u"checkUpdatesButton"_s);
    checkUpdates->setText(tr("检查更新"));
    checkUpdates->setToolTip(tr("检查已安装技能的来源是否有更新"));
    checkUpdates->setAutoRaise(true);
    header->addWidget(checkUpdates);
    SourceModel* sourceActions = &SourceModel::of(*store);
    const auto refreshCheckButton = [checkUpdates, sourceActions] {
        checkUpdates->setEnabled(!sourceActions->isChecking() && !sourceActions->records().isEmpty());
        checkUpdates->setText(sourceActions->isChecking() ? tr("正在检查…") : tr("检查更新"));
    };
    refreshCheckButton();
    connect(checkUpdates, &QToolButton::clicked, sourceActions,
            [this, sourceActions] { sourceActions->checkForUpdates(ErrorAlert::of(*m_store).answers()); });
    connect(sourceActions, &SourceModel::isCheckingChanged, checkUpdates, refreshCheckButton);
    connect(sourceActions, &SourceModel::recordsChanged, checkUpdates, refreshCheckButton);

    // The leaderboard bar.
    auto* bar = new QWidget(this);
    bar->setObjectName(u"leaderboardBar"_s);
    bar->setAutoFillBackground(true);
    QPalette barPalette = bar->palette();
    barPalette.setColor(QPalette::Window, barPalette.color(QPalette::Window).darker(104));
    bar->setPalette(barPalette);
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(12, 8, 12, 8);
    barLayout->setSpacing(8);
    for (const RegistryLeaderboard leaderboard : RegistryLeaderboard::allCases()) {
        auto* button = new QToolButton(bar);
        button->setObjectName(u"leaderboardButton-"_s + leaderboard.rawValue());
        button->setText(leaderboard.title());
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setCheckable(true);
        button->setCursor(Qt::PointingHandCursor);
        connect(button, &QToolButton::clicked, this, [this, leaderboard] {
            m_registry->setLeaderboard(leaderboard);
            // A click on the current board keeps it checked.
            updateLeaderboardBar();
        });
        m_leaderboardButtons.insert(int(leaderboard), button);
        barLayout->addWidget(button);
    }
    barLayout->addStretch(1);
    m_barSpinner->setObjectName(u"registryLoadingSpinner"_s);
    barLayout->addWidget(m_barSpinner);

    // The list and the centred panels that stand in for it while it is empty.
    m_list->setObjectName(u"registryList"_s);
    m_list->setModel(m_model);
    m_list->setItemDelegate(m_delegate);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setUniformItemSizes(true);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setMouseTracking(true);

    m_loadingPanel->setObjectName(u"loadingPanel"_s);
    auto* loadingLayout = new QVBoxLayout(m_loadingPanel);
    loadingLayout->addStretch(1);
    auto* loadingSpinner = new ActivitySpinner(m_loadingPanel, 24);
    loadingLayout->addWidget(loadingSpinner, 0, Qt::AlignHCenter);
    auto* loadingLabel = new QLabel(tr("正在加载 Skill Registry…"), m_loadingPanel);
    loadingLabel->setObjectName(u"loadingLabel"_s);
    loadingLabel->setAlignment(Qt::AlignCenter);
    QPalette dimmed = loadingLabel->palette();
    dimmed.setColor(QPalette::WindowText, Style::secondary(dimmed));
    loadingLabel->setPalette(dimmed);
    loadingLayout->addWidget(loadingLabel);
    loadingLayout->addStretch(1);

    m_errorPanel->setObjectName(u"errorPanel"_s);
    QPushButton* retry = m_errorPanel->addProminentButton(tr("重试"), u"retryButton"_s);
    m_emptyPanel->setObjectName(u"emptyPanel"_s);

    m_errorBanner->setObjectName(u"errorBanner"_s);
    const QColor red = Style::red(palette());
    m_errorBanner->setStyleSheet(u"QFrame#errorBanner { background-color: %1; border-bottom: 1px solid %2; }"_s.arg(
        Style::cssColor(Style::withOpacity(red, 0.10)), Style::cssColor(Style::withOpacity(red, 0.35))));
    auto* bannerIcon = new QLabel(m_errorBanner);
    const int bannerIconSide = QFontMetrics(Style::font(Style::TextStyle::callout)).height();
    bannerIcon->setPixmap(IconLabel::tintedPixmap(QIcon::fromTheme(u"network-offline"_s),
                                                  {bannerIconSide, bannerIconSide}, red, devicePixelRatioF()));
    m_errorBannerText->setObjectName(u"errorBannerText"_s);
    m_errorBannerText->setTextFormat(Qt::PlainText);
    m_errorBannerText->setWordWrap(true);
    m_errorBannerText->setFont(Style::font(Style::TextStyle::callout));
    m_errorBannerText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* bannerRetry = new QPushButton(tr("重试"), m_errorBanner);
    bannerRetry->setObjectName(u"bannerRetryButton"_s);
    auto* bannerLayout = new QHBoxLayout(m_errorBanner);
    bannerLayout->setContentsMargins(12, 6, 12, 6);
    bannerLayout->setSpacing(8);
    bannerLayout->addWidget(bannerIcon, 0, Qt::AlignTop);
    bannerLayout->addWidget(m_errorBannerText, 1);
    bannerLayout->addWidget(bannerRetry, 0, Qt::AlignVCenter);

    m_stack->addWidget(m_list);
    m_stack->addWidget(m_loadingPanel);
    m_stack->addWidget(m_errorPanel);
    m_stack->addWidget(m_emptyPanel);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(header);
    layout->addWidget(bar);
    layout->addWidget(new SeparatorLine(this));
    layout->addWidget(m_errorBanner);
    layout->addWidget(m_stack, 1);

    m_searchDebounce.setSingleShot(true);
    // Never early: a coarse timer may fire a few percent before the pause is over.
    m_searchDebounce.setTimerType(Qt::PreciseTimer);
    m_searchDebounce.setInterval(searchDebounceMilliseconds);
    connect(&m_searchDebounce, &QTimer::timeout, this, [this] { m_registry->loadSkills(true); });
    m_rowSpinnerTimer.setInterval(ActivitySpinner::frameInterval);
    connect(&m_rowSpinnerTimer, &QTimer::timeout, m_list->viewport(), qOverload<>(&QWidget::update));

    connect(m_searchField, &QLineEdit::textChanged, m_registry, &RegistryModel::setSearchText);
    connect(m_refreshButton, &QToolButton::clicked, this, [this] { m_registry->loadSkills(true); });
    connect(retry, &QPushButton::clicked, this, [this] { m_registry->loadSkills(true); });
    connect(bannerRetry, &QPushButton::clicked, this, [this] { m_registry->loadSkills(true); });
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &SkillRegistryListView::selectionChangedInList);
    connect(m_model, &QAbstractItemModel::modelReset, this, &SkillRegistryListView::updateSelection);
    connect(m_delegate, &RegistrySkillRowView::actionTriggered, this, &SkillRegistryListView::triggerAction);

    connect(m_registry, &RegistryModel::leaderboardChanged, this, [this] {
        updateLeaderboardBar();
        m_registry->loadSkills(true);
    });
    connect(m_registry, &RegistryModel::searchTextChanged, this, [this] {
        updateSearchField();
        m_searchDebounce.start();
    });
    connect(m_registry, &RegistryModel::loadingChanged, this, [this] {
        updateLoading();
        updateContent();
    });
    connect(m_registry, &RegistryModel::skillsChanged, this, &SkillRegistryListView::updateContent);
    connect(m_registry, &RegistryModel::errorMessageChanged, this, &SkillRegistryListView::updateContent);
    connect(m_state, &WindowState::selectedRegistrySkillIDChanged, this, &SkillRegistryListView::updateSelection);
    connect(m_registry, &RegistryModel::installingChanged, this, &SkillRegistryListView::updateSpinnerTimer);
    connect(m_state, &WindowState::pendingInstallRegistrySkillChanged, this,
            &SkillRegistryListView::updateInstallDialog);

    updateLeaderboardBar();
    updateLoading();
    updateContent();
    updateSearchField();
    updateSelection();
    updateSpinnerTimer();
    updateInstallDialog();
}

SkillRegistryListView::~SkillRegistryListView() {
    // The dialog goes with its list (the window switched screens): its pending install goes too, as if cancelled,
    // so the dialog does not spring up again the next time the registry is shown.
    if (!m_dialog)
        return;
    disconnect(m_store, nullptr, this, nullptr);
    disconnect(m_dialog, nullptr, this, nullptr);
    if (m_state->pendingInstallRegistrySkill() == m_dialog->item())
        m_state->setPendingInstallRegistrySkill(std::nullopt);
}

QString SkillRegistryListView::searchPlaceholder(const SkillsStore* store) {
    const QString host = QUrl(RegistryModel::of(*store).registryClient()->baseURLString()).host();
    return tr("搜索 ") + host + tr(" 技能或仓库");
}

void SkillRegistryListView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous() && m_registry->skills().isEmpty() && !m_registry->isLoading())
        m_registry->loadSkills(false);
}

void SkillRegistryListView::updateLeaderboardBar() {
    const QPalette palette = this->palette();
    const QColor accent = Style::accent(palette);
    for (const RegistryLeaderboard leaderboard : RegistryLeaderboard::allCases()) {
        QToolButton* button = m_leaderboardButtons.value(int(leaderboard));
        const bool current = leaderboard == m_registry->leaderboard();
        button->setChecked(current);
        QFont font = Style::font(Style::TextStyle::caption);
        font.setWeight(current ? QFont::DemiBold : QFont::Normal);
        button->setFont(font);
        const QColor foreground = current ? accent : Style::secondary(palette);
        const QColor background = current ? Style::withOpacity(accent, 0.16) : QColor(Qt::transparent);
        const int side = QFontMetrics(font).height();
        button->setIconSize({side, side});
        button->setIcon(IconLabel::tintedPixmap(QIcon::fromTheme(iconName(leaderboard)), {side, side}, foreground,
                                                devicePixelRatioF()));
        button->setStyleSheet(
            u"QToolButton { border: none; border-radius: 7px; padding: 5px 10px; color: %1; "
            u"background-color: %2; }"_s.arg(Style::cssColor(foreground), Style::cssColor(background)));
    }
}

void SkillRegistryListView::updateLoading() {
    const bool loading = m_registry->isLoading();
    m_barSpinner->setVisible(loading);
    m_refreshButton->setEnabled(!loading);
}

void SkillRegistryListView::updateContent() {
    // Every panel needs an empty list: a failed or running load over a shown list leaves the list alone, and a
    // failure there is told by the banner, since the list may belong to another board or search.
    const bool listShown = !m_registry->skills().isEmpty();
    const std::optional<QString>& error = m_registry->errorMessage();
    m_errorBanner->setVisible(listShown && error);
    if (listShown && error)
        m_errorBannerText->setText(tr("加载失败，下面仍是上次加载的列表。") + u'\n' + *error);
    if (listShown) {
        m_stack->setCurrentWidget(m_list);
    } else if (m_registry->isLoading()) {
        m_stack->setCurrentWidget(m_loadingPanel);
    } else if (m_registry->errorMessage()) {
        m_errorPanel->setDescription(*m_registry->errorMessage());
        m_stack->setCurrentWidget(m_errorPanel);
    } else {
        m_stack->setCurrentWidget(m_emptyPanel);
    }
}

void SkillRegistryListView::updateSearchField() {
    if (m_searchField->text() != m_registry->searchText())
        m_searchField->setText(m_registry->searchText());
}

void SkillRegistryListView::updateSelection() {
    const QModelIndex index =
        m_state->selectedRegistrySkillID() ? m_model->indexOf(*m_state->selectedRegistrySkillID()) : QModelIndex();
    QItemSelectionModel* selection = m_list->selectionModel();
    if (index.isValid() ? selection->isSelected(index) && selection->selectedIndexes().size() == 1
                        : !selection->hasSelection())
        return;
    m_updatingSelection = true;
    if (index.isValid()) {
        selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        m_list->scrollTo(index);
    } else {
        selection->clear();
    }
    m_updatingSelection = false;
}

void SkillRegistryListView::selectionChangedInList() {
    if (m_updatingSelection)
        return;
    const QModelIndexList selected = m_list->selectionModel()->selectedIndexes();
    if (selected.isEmpty())
        return;
    m_state->setSelectedRegistrySkillID(selected.first().data(RegistrySkillListModel::IdRole).toString());
}

void SkillRegistryListView::updateSpinnerTimer() {
    if (m_registry->installingIDs().isEmpty())
        m_rowSpinnerTimer.stop();
    else if (!m_rowSpinnerTimer.isActive())
        m_rowSpinnerTimer.start();
}

void SkillRegistryListView::triggerAction(const QModelIndex& index) {
    const auto item = index.data(RegistrySkillListModel::ItemRole).value<RegistrySkillItem>();
    switch (index.data(RegistrySkillListModel::ActionRole).value<RegistrySkillListModel::Action>()) {
    case RegistrySkillListModel::Action::install:
        m_state->setPendingInstallRegistrySkill(item);
        break;
    case RegistrySkillListModel::Action::showLocalSkill:
        if (const auto local = m_registry->localSkill(item))
            m_state->showLocalSkill(*local);
        break;
    case RegistrySkillListModel::Action::installing:
        break;
    }
}

void SkillRegistryListView::updateInstallDialog() {
    const std::optional<RegistrySkillItem>& pending = m_state->pendingInstallRegistrySkill();
    if (m_dialog && (!pending || m_dialog->item() != *pending)) {
        // The dialog belongs to the pending item: another item or none closes it.
        InstallRegistrySkillDialog* stale = m_dialog;
        m_dialog = nullptr;
        stale->reject();
    }
    if (!pending || m_dialog)
        return;
    auto* dialog = new InstallRegistrySkillDialog(m_store, *pending, this);
    m_dialog = dialog;
    const RegistrySkillItem item = *pending;
    connect(dialog, &QDialog::finished, this, [this, dialog, item] {
        if (m_dialog == dialog)
            m_dialog = nullptr;
        // Only this dialog's own item is cleared: a newer pending item must still get its dialog.
        if (m_state->pendingInstallRegistrySkill() == item)
            m_state->setPendingInstallRegistrySkill(std::nullopt);
    });
    dialog->open();
}
