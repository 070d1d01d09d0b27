#include "window/skills/SkillListView.h"
#include "window/shell/WindowState.h"

#include "store/ReviewActions.h"
#include "store/SkillsStore.h"
#include "store/SourceModel.h"
#include "store/SwitchModel.h"
#include "window/shared/EmptyStatePanel.h"
#include "window/shared/ErrorAlert.h"
#include "window/shared/SearchField.h"
#include "window/shared/SeparatorLine.h"
#include "window/shared/Style.h"
#include "window/skills/EffectiveLoadText.h"
#include "window/skills/LinkQuestions.h"
#include "window/skills/ProjectToolbarBanner.h"
#include "window/skills/SkillListModel.h"
#include "window/skills/SkillRowDelegate.h"

#include <QAction>
#include <QCoreApplication>
#include <QFrame>
#include <QGridLayout>
#include <QHash>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace {

// The list of rows. A press on a badge or pill belongs to that control: it neither selects the row nor starts a
// drag, and the control acts when the button is released over it, like any push button.
class SkillRowsView final : public QListView {
public:
    SkillRowsView(SkillListModel* model, QWidget* parent)
        : QListView(parent)
        , m_model(model) {}

    void setRowDelegate(SkillRowDelegate* delegate) {
        m_delegate = delegate;
        setItemDelegate(delegate);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && pressControl(event->position().toPoint())) {
            event->accept();
            return;
        }
        QListView::mousePressEvent(event);
    }

    void mouseDoubleClickEvent(QMouseEvent* event) override {
        // A quick second click on a control is a second click, not a double click on the row.
        if (event->button() == Qt::LeftButton && pressControl(event->position().toPoint())) {
            event->accept();
            return;
        }
        QListView::mouseDoubleClickEvent(event);
    }

    void mouseMoveEvent(QMouseEvent* event) override {
        if (m_pressedRow.isValid()) {
            event->accept();
            return;
        }
        QListView::mouseMoveEvent(event);
    }

    void mouseReleaseEvent(QMouseEvent* event) override {
        if (!m_pressedRow.isValid()) {
            QListView::mouseReleaseEvent(event);
            return;
        }
        const QPersistentModelIndex row = m_pressedRow;
        const SkillRowDelegate::Control pressed = m_pressedControl;
        m_pressedRow = QPersistentModelIndex();
        event->accept();
        if (!row.isValid() || indexAt(event->position().toPoint()) != row)
            return;
        const SkillItem skill = m_model->skill(row.row());
        const auto released = m_delegate->clickableControlAt(visualRect(row), skill, event->position().toPoint());
        if (released && released->kind == pressed.kind && released->targetID == pressed.targetID)
            m_delegate->activate(pressed, skill);
    }

private:
    bool pressControl(const QPoint& pos) {
        const QModelIndex index = indexAt(pos);
        if (!index.isValid() || !m_delegate)
            return false;
        const auto control = m_delegate->clickableControlAt(visualRect(index), m_model->skill(index.row()), pos);
        if (!control)
            return false;
        m_pressedRow = index;
        m_pressedControl = *control;
        return true;
    }

    SkillListModel* m_model;
    SkillRowDelegate* m_delegate = nullptr;
    QPersistentModelIndex m_pressedRow;
    SkillRowDelegate::Control m_pressedControl;
};

QFrame* divider(QWidget* parent) {
    return new SeparatorLine(parent);
}

QList<SkillItem> skillsWhere(const QList<SkillItem>& skills, const std::function<bool(const SkillItem&)>& keep) {
    QList<SkillItem> kept;
    for (const SkillItem& skill : skills) {
        if (keep(skill))
            kept.append(skill);
    }
    return kept;
}

QString skillCount(qsizetype count) {
    return QString::number(count) + QCoreApplication::translate("SkillListView", " 个 Skill");
}

} // namespace

SkillListView::SkillListView(SkillsStore* store, WindowState* state, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
    , m_state(state)
    , m_model(new SkillListModel(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("headerBar"));
    buildHeader(header);
    layout->addWidget(header);
    layout->addWidget(divider(this));

    m_banner = new ProjectToolbarBanner(store, this);
    m_banner->setObjectName(QStringLiteral("projectBanner"));
    layout->addWidget(m_banner);
    m_bannerDivider = divider(this);
    m_bannerDivider->setObjectName(QStringLiteral("projectBannerDivider"));
    layout->addWidget(m_bannerDivider);

    auto* body = new QWidget(this);
    auto* stack = new QGridLayout(body);
    stack->setContentsMargins(0, 0, 0, 0);

    auto* list = new SkillRowsView(m_model, body);
    m_list = list;
    m_list->setObjectName(QStringLiteral("skillList"));
    m_list->setModel(m_model);
    m_delegate = new SkillRowDelegate(store, state, m_list);
    list->setRowDelegate(m_delegate);
    // Shift and Ctrl pick several rows for a batch on just those; the current row is the one the detail shows.
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Word wrap makes the list lay rows out again when its width changes, since descriptions wrap with it.
    m_list->setWordWrap(true);
    m_list->setUniformItemSizes(false);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setMouseTracking(true);
    m_list->viewport()->setAttribute(Qt::WA_Hover);
    stack->addWidget(m_list, 0, 0);

    m_welcomePanel = new EmptyStatePanel(body);
    m_welcomePanel->setObjectName(QStringLiteral("welcomePanel"));
    m_welcomePanel->setIconName(QStringLiteral("folder-new"));
    m_welcomePanel->setTitle(tr("欢迎使用 Corvala"));
    auto* createButton = new QPushButton(tr("创建默认仓库"), m_welcomePanel);
    createButton->setObjectName(QStringLiteral("createDefaultRepositoryButton"));
    createButton->setDefault(true);
    QPalette prominent = createButton->palette();
    prominent.setColor(QPalette::Button, Style::accent(prominent));
    prominent.setColor(QPalette::ButtonText, Qt::white);
    createButton->setPalette(prominent);
    auto* chooseButton = new QPushButton(tr("选择已有目录"), m_welcomePanel);
    chooseButton->setObjectName(QStringLiteral("chooseExistingDirectoryButton"));
    auto* cloneButton = new QPushButton(tr("从 Git 克隆"), m_welcomePanel);
    cloneButton->setObjectName(QStringLiteral("cloneFromGitButton"));
    m_welcomePanel->addButton(createButton);
    m_welcomePanel->addButton(chooseButton);
    m_welcomePanel->addButton(cloneButton);
    connect(createButton, &QPushButton::clicked, this,
            [this] { ErrorAlert::of(*m_store).report(m_store->environmentActions().bootstrapDefaultRepository()); });
    connect(chooseButton, &QPushButton::clicked, this,
            [this] { ErrorAlert::of(*m_store).report(m_store->environmentActions().pickSkillsRootDirectory()); });
    connect(cloneButton, &QPushButton::clicked, this, [this] { m_state->setIsShowingCloneDialog(true); });
    stack->addWidget(m_welcomePanel, 0, 0, Qt::AlignCenter);

    m_emptyState = new EmptyStatePanel(body);
    m_emptyState->setObjectName(QStringLiteral("emptyState"));
    m_emptyState->setIconName(QStringLiteral("edit-find"));
    m_emptyState->setTitle(tr("未找到匹配的 Skill"));
    stack->addWidget(m_emptyState, 0, 0, Qt::AlignCenter);
    layout->addWidget(body, 1);

    // From the search field, Down walks into the list and Enter opens the first match.
    m_searchField->installEventFilter(this);
    connect(m_searchField, &QLineEdit::returnPressed, this, [this] {
        if (m_model->rowCount() > 0)
            m_state->setSelectedSkillID(m_model->skill(0).id);
    });

    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &SkillListView::takeSelectionFromList);
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { rebuildBatchMenus(m_state->filteredSkills()); });

    // What the rows are, and everything around them.
    for (const auto signal : {&SkillsStore::skillsChanged, &SkillsStore::projectsChanged, &SkillsStore::groupsChanged,
                              &SkillsStore::agentTargetsChanged, &SkillsStore::skillsRootExistsChanged})
        connect(store, signal, this, &SkillListView::refresh);
    for (const auto signal : {&WindowState::searchTextChanged, &WindowState::selectedSidebarItemChanged,
                              &WindowState::filtersChanged})
        connect(state, signal, this, &SkillListView::refresh);
    // A filter by state narrows by what the statuses, checks and sources say now.
    const auto refreshWhenFiltered = [this] {
        if (!m_state->filters().isEmpty())
            refresh();
    };
    for (const auto signal : {&SkillsStore::statusesChanged, &SkillsStore::agentTargetsChanged})
        connect(store, signal, this, refreshWhenFiltered);
    connect(store, &SkillsStore::skillStatusesChanged, this, refreshWhenFiltered);
    connect(&SourceModel::of(*store), &SourceModel::updateChecksChanged, this, refreshWhenFiltered);
    // What the rows show: a repaint is enough.
    for (const auto signal :
         {&SkillsStore::statusesChanged, &SkillsStore::projectStatusesChanged, &SkillsStore::agentTargetsChanged})
        connect(store, signal, m_model, &SkillListModel::refreshAllRows);
    connect(&SourceModel::of(*store), &SourceModel::updateChecksChanged, m_model, &SkillListModel::refreshAllRows);
    connect(store, &SkillsStore::skillStatusesChanged, m_model, &SkillListModel::refreshRows);
    // The review marks arrive in the background after each reload; "is:risky" narrows by them.
    connect(store->reviewActions(), &ReviewActions::reviewsChanged, this, [this] {
        if (m_state->searchText().contains(SkillsStore::riskyFilterWord))
            refresh();
        else
            m_model->refreshAllRows();
    });
    store->reviewActions()->setReviewsAfterReload(true);
    // The batch menus count the skills each item would change.
    for (const auto signal : {&SkillsStore::statusesChanged, &SkillsStore::projectStatusesChanged})
        connect(store, signal, this, [this] { rebuildBatchMenus(m_state->filteredSkills()); });
    connect(store, &SkillsStore::skillStatusesChanged, this, [this] { rebuildBatchMenus(m_state->filteredSkills()); });
    connect(&SwitchModel::of(*store), &SwitchModel::switchesChanged, this,
            [this] { rebuildBatchMenus(m_state->filteredSkills()); });
    connect(&SourceModel::of(*store), &SourceModel::isCheckingChanged, this,
            [this] { rebuildBatchMenus(m_state->filteredSkills()); });
    connect(&SourceModel::of(*store), &SourceModel::recordsChanged, this,
            [this] { rebuildBatchMenus(m_state->filteredSkills()); });
    connect(m_state, &WindowState::selectedSkillIDChanged, this, [this] {
        selectStoreSelection();
        const QModelIndex current = m_list->currentIndex();
        if (current.isValid())
            m_list->scrollTo(current);
    });
    // The banner shows what is on disk in the project, which any reload or mount may have changed.
    connect(store, &SkillsStore::reloaded, m_banner, &ProjectToolbarBanner::refresh);
    connect(store, &SkillsStore::projectStatusesChanged, m_banner, &ProjectToolbarBanner::refresh);
    connect(store, &SkillsStore::skillStatusesChanged, m_banner, &ProjectToolbarBanner::refresh);

    refresh();
}

void SkillListView::buildHeader(QWidget* header) {
    auto* layout = new QVBoxLayout(header);
    layout->setContentsMargins(12, 10, 12, 8);
    layout->setSpacing(8);
    auto* topRow = new QHBoxLayout;
    topRow->setSpacing(6);

    m_title = new QLabel(header);
    m_title->setObjectName(QStringLiteral("navigationTitle"));
    m_title->setTextFormat(Qt::PlainText);
    QFont titleFont = Style::font(Style::TextStyle::title3);
    titleFont.setWeight(QFont::Bold);
    m_title->setFont(titleFont);
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    topRow->addWidget(m_title, 1);

    const auto makeMenuButton = [header](const QString& objectName, const QString& text) {
        auto* button = new QToolButton(header);
        button->setObjectName(objectName);
        button->setText(text);
        button->setToolTip(text);
        button->setIcon(QIcon::fromTheme(QStringLiteral("checkbox-checked-symbolic")));
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setPopupMode(QToolButton::InstantPopup);
        button->setAutoRaise(true);
        return button;
    };
    m_projectBatchButton = makeMenuButton(QStringLiteral("projectBatchButton"), tr("项目批量挂载"));
    m_agentBatchButton = makeMenuButton(QStringLiteral("agentBatchButton"), tr("批量操作"));
    topRow->addWidget(m_projectBatchButton);
    topRow->addWidget(m_agentBatchButton);

    m_refreshButton = new QToolButton(header);
    m_refreshButton->setObjectName(QStringLiteral("refreshButton"));
    m_refreshButton->setText(tr("刷新"));
    m_refreshButton->setIcon(QIcon::fromTheme(QStringLiteral("view-refresh")));
    m_refreshButton->setToolTip(tr("重新扫描 ~/skills/ 与软链接状态"));
    m_refreshButton->setAutoRaise(true);
    connect(m_refreshButton, &QToolButton::clicked, this, [this] { m_store->reload(); });
    topRow->addWidget(m_refreshButton);
    layout->addLayout(topRow);

    m_searchField = new SearchField(header);
    m_searchField->setPlaceholderText(tr("搜索名称、分类或描述"));
    m_searchField->setText(m_state->searchText());
    // Typing, pasting and the clear button all go to the store; the store's own changes come back through
    // refresh(), which sets the text without sending it back.
    connect(m_searchField, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (!m_updatingSearchField)
            m_state->setSearchText(text);
    });
    m_filterButton = new QToolButton(header);
    m_filterButton->setObjectName(QStringLiteral("filterButton"));
    m_filterButton->setIcon(QIcon::fromTheme(QStringLiteral("view-filter")));
    m_filterButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_filterButton->setPopupMode(QToolButton::InstantPopup);
    m_filterButton->setAutoRaise(true);
    auto* searchRow = new QHBoxLayout;
    searchRow->setSpacing(6);
    searchRow->addWidget(m_searchField, 1);
    searchRow->addWidget(m_filterButton);
    layout->addLayout(searchRow);
}

bool SkillListView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_searchField && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Down && m_model->rowCount() > 0) {
        m_list->setFocus(Qt::TabFocusReason);
        if (!m_list->selectionModel()->hasSelection())
            m_list->selectionModel()->setCurrentIndex(m_model->index(0), QItemSelectionModel::ClearAndSelect);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void SkillListView::refresh() {
    const QList<SkillItem> filtered = m_state->filteredSkills();
    const bool oneGroup = std::all_of(filtered.cbegin(), filtered.cend(), [&](const SkillItem& skill) {
        return skill.group == filtered.constFirst().group;
    });
    m_delegate->setShowsGroup(!oneGroup);
    m_syncingSelection = true;
    m_model->setSkills(filtered);
    m_syncingSelection = false;
    selectStoreSelection();
    refreshChrome(filtered);
    refreshOverlays(filtered);
}

void SkillListView::refreshChrome(const QList<SkillItem>& filtered) {
    m_title->setText(m_state->navigationTitle());
    if (m_searchField->text() != m_state->searchText()) {
        m_updatingSearchField = true;
        m_searchField->setText(m_state->searchText());
        m_updatingSearchField = false;
    }

    const std::optional<ProjectItem> project = m_state->selectedProject();
    m_banner->setProject(project);
    m_banner->setVisible(project.has_value());
    m_bannerDivider->setVisible(project.has_value());
    m_projectBatchButton->setVisible(project.has_value());
    m_agentBatchButton->setVisible(!project.has_value());
    m_projectBatchButton->setEnabled(!filtered.isEmpty());
    m_agentBatchButton->setEnabled(!filtered.isEmpty());
    rebuildBatchMenus(filtered);
    rebuildFilterMenu();
}

void SkillListView::refreshOverlays(const QList<SkillItem>& filtered) {
    const bool rootExists = m_store->skillsRootExists();
    m_welcomePanel->setVisible(!rootExists);
    if (!rootExists) {
        m_welcomePanel->setDescription(tr("未检测到统一 Skill 源目录：") + m_store->settingsStore()->skillsRootURL() +
                                       tr("\n新机器首次使用可一键创建示例仓库、关联已有目录或从 Git 克隆。"));
    }
    m_emptyState->setVisible(rootExists && filtered.isEmpty());
    m_emptyState->setDescription(!m_state->filters().isEmpty()      ? tr("请尝试调整筛选条件或搜索关键词")
                                 : m_state->searchText().isEmpty() ? tr("当前分类下暂无包含 SKILL.md 的目录")
                                                                   : tr("请尝试调整搜索关键词"));
}

// Asks the sources of every installed skill whether they have moved; rows with an update show "可更新".
void SkillListView::addUpdateCheck(QMenu* menu) {
    menu->addSection(tr("来源"));
    SourceModel* actions = &SourceModel::of(*m_store);
    QAction* check = menu->addAction(actions->isChecking() ? tr("正在检查更新…") : tr("检查更新"), actions,
                                     [this, actions] { actions->checkForUpdates(ErrorAlert::of(*m_store).answers()); });
    check->setObjectName(QStringLiteral("checkUpdatesAction"));
    check->setEnabled(!actions->isChecking() && !actions->records().isEmpty());
}

namespace {

// A batch that would replace links of the user's own asks once, naming every one of them, before it starts.
void enableAskingFirst(QWidget* parent, const QList<SkillItem>& skills,
                       const std::function<SymlinkStatus(const SkillItem&)>& statusOf,
                       const std::function<QString(const SkillItem&)>& linkOf,
                       std::function<void(LinkActions::Replacing)> run) {
    QStringList places;
    for (const SkillItem& skill : skills) {
        const SymlinkStatus status = statusOf(skill);
        if (SymlinkManager::isUsersOwnLink(skill, status))
            places.append(LinkQuestions::placeLine(linkOf(skill), status.path));
    }
    if (places.isEmpty()) {
        run(LinkActions::Replacing::repositoryLinks);
        return;
    }
    LinkQuestions::askToReplace(parent, places, [run = std::move(run)] { run(LinkActions::Replacing::usersLinksToo); });
}

} // namespace

void SkillListView::enableInProject(const QList<SkillItem>& skills, const ProjectItem& project) {
    enableAskingFirst(
        this, skills, [this, project](const SkillItem& skill) { return m_store->projectStatus(skill, project); },
        [this, project](const SkillItem& skill) { return m_store->projectLinkURL(skill, project); },
        [store = QPointer<SkillsStore>(m_store), skills, project](LinkActions::Replacing replacing) {
            if (store)
                ErrorAlert::of(*store).report(
                    store->linkActions().batchSetProjectEnabled(true, skills, project, replacing));
        });
}

void SkillListView::enableForAgent(const QList<SkillItem>& batch, const AgentTarget& target) {
    // Loading twice is asked about first, once for the batch; then replacing the user's own links.
    EffectiveLoadText::enableBatchAfterAsking(
        this, target, batch, [this, target](const SkillItem& skill) { return m_store->effectiveLoads(skill, target); },
        [this, target](const QList<SkillItem>& skills) {
            enableAskingFirst(
                this, skills, [this, target](const SkillItem& skill) { return m_store->status(skill, target); },
                [this, target](const SkillItem& skill) { return m_store->linkURL(skill, target); },
                [store = QPointer<SkillsStore>(m_store), skills, target](LinkActions::Replacing replacing) {
                    if (store)
                        ErrorAlert::of(*store).report(
                            store->linkActions().batchSetEnabled(true, skills, target, replacing));
                });
        });
}

void SkillListView::rebuildBatchMenus(const QList<SkillItem>& filtered) {
    // Rows picked with Shift or Ctrl narrow every batch to themselves.
    const QList<SkillItem> picked = pickedSkills();
    const QList<SkillItem>& batch = picked.isEmpty() ? filtered : picked;
    // A fresh menu each time, the old one deleted later: the action that started this refresh may still be
    // running inside the old menu.
    const auto replaceMenu = [this](QToolButton* button) {
        if (QMenu* old = button->menu())
            old->deleteLater();
        auto* menu = new QMenu(this);
        button->setMenu(menu);
        return menu;
    };

    if (const std::optional<ProjectItem> project = m_state->selectedProject()) {
        const auto mounted = [this, project = *project](const SkillItem& skill) {
            return m_store->projectStatus(skill, project).isLinkedToSource();
        };
        const auto unmounted = [mounted](const SkillItem& skill) { return !mounted(skill); };
        QMenu* menu = replaceMenu(m_projectBatchButton);
        menu->addSection(tr("挂载到 ") + project->name);
        const qsizetype toMount = skillsWhere(batch, unmounted).size();
        QAction* mountAll =
            menu->addAction((picked.isEmpty() ? tr("挂载当前列表 ") : tr("挂载所选 ")) + skillCount(toMount), this, [this, project = *project, unmounted] {
                const QList<SkillItem> skills = skillsWhere(batchSkills(), unmounted);
                confirmBatch(tr("挂载 ") + skillCount(skills.size()) + tr(" 到 ") + project.name, skills.size(),
                             [this, skills, project] { enableInProject(skills, project); });
            });
        mountAll->setEnabled(toMount > 0);
        // One pass for every group's count: the menu is rebuilt after each change of a link.
        QHash<QString, qsizetype> unmountedInGroup;
        for (const SkillItem& skill : m_store->skills())
            unmountedInGroup[skill.group] += unmounted(skill) ? 1 : 0;
        for (const QString& group : m_store->groups()) {
            // The whole group, whatever the search field narrows the list to.
            const qsizetype count = unmountedInGroup.value(group);
            QAction* action = menu->addAction(
                tr("整组挂载：") + group + tr("（") + skillCount(count) + tr("）"), this,
                [this, group, unmounted, project = *project] {
                    const QList<SkillItem> skills = skillsWhere(m_store->skills(), [&](const SkillItem& skill) {
                        return skill.group == group && unmounted(skill);
                    });
                    confirmBatch(tr("挂载 ") + group + tr(" 组的 ") + skillCount(skills.size()) + tr(" 到 ") +
                                     project.name,
                                 skills.size(), [this, skills, project] { enableInProject(skills, project); });
                });
            action->setEnabled(count > 0);
        }
        menu->addSection(tr("卸载"));
        const qsizetype toUnmount = skillsWhere(batch, mounted).size();
        QAction* unmountAll =
            menu->addAction((picked.isEmpty() ? tr("卸载当前列表 ") : tr("卸载所选 ")) + skillCount(toUnmount), this,
                            [this, project = *project, mounted] {
                                const QList<SkillItem> skills = skillsWhere(batchSkills(), mounted);
                                confirmBatch(tr("从 ") + project.name + tr(" 卸载 ") + skillCount(skills.size()),
                                             skills.size(), [this, skills, project] {
                                                 ErrorAlert::of(*m_store).report(
                                                     m_store->linkActions().batchSetProjectEnabled(false, skills,
                                                                                                   project));
                                             });
            });
        unmountAll->setEnabled(toUnmount > 0);
        addUpdateCheck(menu);
        if (QMenu* old = m_agentBatchButton->menu()) {
            m_agentBatchButton->setMenu(nullptr);
            old->deleteLater();
        }
        return;
    }

    QMenu* menu = replaceMenu(m_agentBatchButton);
    menu->addSection(picked.isEmpty() ? tr("批量启用当前列表") : tr("批量启用所选 %1 个").arg(picked.size()));
    for (const AgentTarget& target : m_store->agentTargets()) {
        const auto linked = [this, target](const SkillItem& skill) {
            return m_store->status(skill, target).isLinkedToSource();
        };
        const qsizetype count = batch.size() - skillsWhere(batch, linked).size();
        QAction* action =
            menu->addAction(tr("启用 ") + skillCount(count) + tr(" 到 ") + target.displayName, this,
                            [this, target, linked] {
                                // What is linked already stays as it is and is not counted.
                                const QList<SkillItem> skills = skillsWhere(
                                    batchSkills(), [&](const SkillItem& skill) { return !linked(skill); });
                                confirmBatch(tr("启用 ") + skillCount(skills.size()) + tr(" 到 ") + target.displayName,
                                             skills.size(), [this, skills, target] { enableForAgent(skills, target); });
                            });
        action->setEnabled(count > 0);
    }
    menu->addSection(picked.isEmpty() ? tr("批量关闭当前列表") : tr("批量关闭所选 %1 个").arg(picked.size()));
    for (const AgentTarget& target : m_store->agentTargets()) {
        const auto linked = [this, target](const SkillItem& skill) {
            return m_store->status(skill, target).isLinkedToSource();
        };
        const qsizetype count = skillsWhere(batch, linked).size();
        QAction* action = menu->addAction(
            tr("关闭 ") + target.displayName + tr(" 的 ") + skillCount(count), this, [this, target, linked] {
                const QList<SkillItem> skills = skillsWhere(batchSkills(), linked);
                confirmBatch(tr("关闭 ") + target.displayName + tr(" 的 ") + skillCount(skills.size()), skills.size(),
                             [this, skills, target] {
                                 ErrorAlert::of(*m_store).report(
                                     m_store->linkActions().batchSetEnabled(false, skills, target));
                             });
            });
        action->setEnabled(count > 0);
    }
    // A folder several agents read cannot say "not for this one": the agent's own switch can.
    SwitchModel& switches = SwitchModel::of(*m_store);
    bool switchSection = false;
    for (const AgentTarget& target : m_store->agentTargets()) {
        if (!switches.placeFor(target))
            continue;
        const auto throughShared = [this, target](const SkillItem& skill) {
            return m_store->effectiveLoads(skill, target).loadsThroughOtherFolder() &&
                   !SwitchModel::of(*m_store).restriction(skill, target);
        };
        const qsizetype count = skillsWhere(batch, throughShared).size();
        if (count == 0)
            continue;
        if (!switchSection)
            menu->addSection(tr("共用目录中的 Skill"));
        switchSection = true;
        QAction* action = menu->addAction(
            tr("在 %1 中关闭所选").arg(target.displayName), this, [this, target, throughShared] {
                const QList<SkillItem> skills = skillsWhere(batchSkills(), throughShared);
                confirmBatch(tr("在 %1 中关闭 ").arg(target.displayName) + skillCount(skills.size()),
                             skills.size(), [store = QPointer<SkillsStore>(m_store), skills, target] {
                                 if (!store)
                                     return;
                                 QStringList failures;
                                 const ActionResult<QList<SwitchModel::Result>> answer =
                                     SwitchModel::of(*store).setState(skills, target, SkillSwitch::State::off);
                                 for (const SwitchModel::Result& result : answer.value()) {
                                     if (result.error)
                                         failures.append(result.skillID + QStringLiteral(": ") + *result.error);
                                 }
                                 if (!failures.isEmpty())
                                     ErrorAlert::of(*store).report(failures.join(QLatin1Char('\n')));
                             });
            });
        action->setObjectName(QStringLiteral("switchOffSelected:") + target.id);
        action->setToolTip(skillCount(count));
    }
    addUpdateCheck(menu);
    if (QMenu* old = m_projectBatchButton->menu()) {
        m_projectBatchButton->setMenu(nullptr);
        old->deleteLater();
    }
}

void SkillListView::confirmBatch(const QString& what, qsizetype count, std::function<void()> run) {
    if (count <= batchConfirmationThreshold) {
        run();
        return;
    }
    auto* question = new QMessageBox(QMessageBox::Question, tr("批量操作"), tr("将") + what + tr("。继续吗？"),
                                     QMessageBox::NoButton, this);
    question->setObjectName(QStringLiteral("batchConfirmation"));
    question->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* go = question->addButton(tr("继续"), QMessageBox::AcceptRole);
    go->setObjectName(QStringLiteral("batchConfirmButton"));
    QPushButton* cancel = question->addButton(tr("取消"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("batchCancelButton"));
    question->setDefaultButton(go);
    question->setEscapeButton(cancel);
    connect(question, &QMessageBox::buttonClicked, this, [go, run = std::move(run)](QAbstractButton* clicked) {
        if (clicked == go)
            run();
    });
    question->open();
}

void SkillListView::selectStoreSelection() {
    QItemSelectionModel* selection = m_list->selectionModel();
    const std::optional<QString>& id = m_state->selectedSkillID();
    const int row = id ? m_model->rowOf(*id) : -1;
    m_syncingSelection = true;
    if (row < 0) {
        // The selected skill is filtered out: nothing is highlighted, but the store keeps it selected so the
        // detail column still shows it.
        selection->clear();
    } else {
        const QModelIndex index = m_model->index(row);
        if (!selection->isSelected(index) || selection->currentIndex() != index)
            selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    }
    m_syncingSelection = false;
}

void SkillListView::takeSelectionFromList() {
    if (m_syncingSelection)
        return;
    QItemSelectionModel* selection = m_list->selectionModel();
    const QModelIndexList rows = selection->selectedRows();
    if (rows.isEmpty())
        return;
    // With several rows picked, the detail shows the one clicked last.
    const QModelIndex current = selection->currentIndex();
    const int row = current.isValid() && selection->isSelected(current) ? current.row() : rows.first().row();
    m_state->setSelectedSkillID(m_model->skill(row).id);
}

QList<SkillItem> SkillListView::pickedSkills() const {
    QModelIndexList rows = m_list->selectionModel()->selectedRows();
    if (rows.size() < 2)
        return {};
    std::sort(rows.begin(), rows.end(), [](const QModelIndex& one, const QModelIndex& other) {
        return one.row() < other.row();
    });
    QList<SkillItem> skills;
    for (const QModelIndex& row : std::as_const(rows))
        skills.append(m_model->skill(row.row()));
    return skills;
}

QList<SkillItem> SkillListView::batchSkills() const {
    QList<SkillItem> picked = pickedSkills();
    return picked.isEmpty() ? m_state->filteredSkills() : picked;
}

void SkillListView::rebuildFilterMenu() {
    const QSet<SkillFilter> chosen = m_state->filters();
    m_filterButton->setText(chosen.isEmpty() ? tr("筛选") : tr("筛选 · %1").arg(chosen.size()));
    m_filterButton->setToolTip(tr("按 Agent 与状态筛选，可与搜索同时使用"));
    if (QMenu* old = m_filterButton->menu())
        old->deleteLater();
    auto* menu = new QMenu(this);
    m_filterButton->setMenu(menu);
    const auto addFilter = [this, menu, &chosen](const QString& text, const SkillFilter& filter) {
        QAction* action = menu->addAction(text);
        action->setCheckable(true);
        action->setChecked(chosen.contains(filter));
        connect(action, &QAction::toggled, this, [this, filter](bool on) {
            QSet<SkillFilter> filters = m_state->filters();
            if (on)
                filters.insert(filter);
            else
                filters.remove(filter);
            m_state->setFilters(filters);
        });
    };
    menu->addSection(tr("已链接"));
    for (const AgentTarget& target : m_store->agentTargets())
        addFilter(target.displayName + tr(" 已链接"), {SkillFilter::Kind::linkedFor, target.id});
    menu->addSection(tr("状态"));
    addFilter(tr("未启用"), {SkillFilter::Kind::notLinked, {}});
    addFilter(tr("冲突"), {SkillFilter::Kind::conflict, {}});
    addFilter(tr("可更新"), {SkillFilter::Kind::updatable, {}});
    addFilter(tr("有检查问题"), {SkillFilter::Kind::checkProblems, {}});
    menu->addSeparator();
    QAction* clear = menu->addAction(tr("清除筛选"), this, [this] { m_state->setFilters({}); });
    clear->setEnabled(!chosen.isEmpty());
}
