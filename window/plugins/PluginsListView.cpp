#include "window/plugins/PluginsListView.h"

#include "store/PluginModel.h"
#include "store/SkillsStore.h"
#include "window/plugins/PluginListModel.h"
#include "window/plugins/PluginRowDelegate.h"
#include "window/shared/EmptyStatePanel.h"
#include "window/shared/ErrorAlert.h"
#include "window/shared/Style.h"
#include "window/shell/WindowState.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

PluginsListView::PluginsListView(SkillsStore* store, WindowState* state, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
    , m_state(state)
    , m_model(new PluginListModel(&PluginModel::of(*store), this))
    , m_delegate(new PluginRowDelegate(this))
    , m_refreshButton(new QPushButton(QIcon::fromTheme(QStringLiteral("view-refresh")), tr("刷新"), this))
    , m_problems(Style::plainLabel(QStringLiteral("pluginLoadProblems"), Style::font(Style::TextStyle::callout), this))
    , m_stack(new QStackedWidget(this))
    , m_list(new QListView(m_stack))
    , m_emptyState(new EmptyStatePanel(m_stack)) {
    setObjectName(QStringLiteral("pluginsListView"));
    setWindowTitle(tr("插件开关"));

    auto* title = new QLabel(windowTitle(), this);
    title->setObjectName(QStringLiteral("navigationTitle"));
    title->setFont(Style::font(Style::TextStyle::headline));
    m_refreshButton->setObjectName(QStringLiteral("refreshButton"));
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("headerBar"));
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(12, 8, 8, 8);
    headerLayout->addWidget(title, 1);
    headerLayout->addWidget(m_refreshButton);

    m_list->setObjectName(QStringLiteral("pluginList"));
    m_list->setModel(m_model);
    m_list->setItemDelegate(m_delegate);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setUniformItemSizes(false);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->installEventFilter(this);

    m_emptyState->setObjectName(QStringLiteral("emptyState"));
    m_emptyState->setIconName(QStringLiteral("application-x-addon"));
    m_emptyState->setTitle(tr("未检测到官方插件配置"));
    m_emptyState->setDescription(tr("请确认 ~/.codex/config.toml 或 ~/.claude/settings.json 中存在插件配置"));
    m_stack->addWidget(m_list);
    m_stack->addWidget(EmptyStatePanel::centred(m_emptyState, m_stack));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_problems->setWordWrap(true);
    m_problems->setContentsMargins(12, 4, 12, 8);
    m_problems->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Style::setTextColor(m_problems, Style::red(palette()));

    layout->addWidget(header);
    layout->addWidget(m_problems);
    layout->addWidget(m_stack, 1);

    connect(m_refreshButton, &QPushButton::clicked, store, &SkillsStore::reload);
    // Queued: the switch's click is still being delivered by the view whose rows the answer may replace.
    connect(m_delegate, &PluginRowDelegate::switchClicked, this, &PluginsListView::flipSwitch, Qt::QueuedConnection);
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &PluginsListView::selectionChangedByUser);
    connect(m_state, &WindowState::selectedPluginIDChanged, this, &PluginsListView::showSelectionFromStore);
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        updateEmptyState();
        showSelectionFromStore();
    });

    connect(&PluginModel::of(*store), &PluginModel::loadProblemsChanged, this, &PluginsListView::updateProblems);

    updateEmptyState();
    updateProblems();
    showSelectionFromStore();
}

void PluginsListView::switchPlugin(bool enabled, const PluginItem& item) {
    ErrorAlert::of(*m_store).report(PluginModel::of(*m_store).setPluginEnabled(enabled, item));
}

// The new value is the opposite of what the row shows, that is of what the files said at the last read.
void PluginsListView::flipSwitch(const QString& pluginID) {
    for (const PluginItem& item : PluginModel::of(*m_store).plugins()) {
        if (item.id == pluginID) {
            switchPlugin(!item.isEnabled, item);
            return;
        }
    }
}

void PluginsListView::showSelectionFromStore() {
    const std::optional<QString>& id = m_state->selectedPluginID();
    const QModelIndex index = id ? m_model->indexOfPlugin(*id) : QModelIndex();
    QItemSelectionModel* selection = m_list->selectionModel();
    if (!index.isValid()) {
        selection->clearSelection();
        return;
    }
    if (selection->isSelected(index))
        return;
    selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    m_list->scrollTo(index);
}

void PluginsListView::selectionChangedByUser() {
    const QModelIndexList selected = m_list->selectionModel()->selectedIndexes();
    // An emptied selection comes from a reset of the rows; the store repairs its own selection on reload.
    if (selected.isEmpty())
        return;
    const std::optional<PluginItem> item = m_model->plugin(selected.first());
    if (item)
        m_state->setSelectedPluginID(item->id);
}

void PluginsListView::updateEmptyState() {
    m_stack->setCurrentIndex(PluginModel::of(*m_store).plugins().isEmpty() ? 1 : 0);
}

void PluginsListView::updateProblems() {
    QStringList lines;
    for (const PluginLoadProblem& problem : PluginModel::of(*m_store).loadProblems())
        lines.append(problem.message);
    m_problems->setText(lines.join(QLatin1Char('\n')));
    m_problems->setVisible(!lines.isEmpty());
}

// Space flips the switch of the selected row, the keyboard's way to the same action as a click.
bool PluginsListView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_list && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space) {
        if (const std::optional<PluginItem> item = m_model->plugin(m_list->currentIndex())) {
            switchPlugin(!item->isEnabled, *item);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
