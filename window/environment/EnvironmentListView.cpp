#include "window/environment/EnvironmentListView.h"

#include "core/agents/AgentCatalogue.h"
#include "store/SkillsStore.h"
#include "window/environment/AddCustomAgentDialog.h"
#include "window/environment/AgentBudgetSection.h"
#include "window/environment/AgentTargetListModel.h"
#include "window/environment/AgentTargetRowDelegate.h"
#include "window/environment/MirrorsSection.h"
#include "window/shared/ElidedPathLabel.h"
#include "window/shared/ErrorAlert.h"
#include "window/shared/IconLabel.h"
#include "window/shared/ProminentButton.h"
#include "window/shared/SecondaryText.h"
#include "window/shared/Style.h"
#include "window/shared/WrappingButtonRow.h"
#include "window/shell/WindowState.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QVBoxLayout>

namespace {

// The small buttons of the rows: the caption-sized text of a compact control.
template <typename Button> Button* smallButton(const QString& text, const QString& objectName, QWidget* parent) {
    auto* button = new Button(text, parent);
    button->setObjectName(objectName);
    button->setFont(Style::font(Style::TextStyle::footnote));
    return button;
}

// Status marks carry their meaning in colour; the icon's theme name stays readable as a property.
void setStatusIcon(QLabel* label, const QString& iconName, const QColor& color) {
    const int size = QFontMetrics(Style::font(Style::TextStyle::headline)).height();
    label->setPixmap(
        IconLabel::tintedPixmap(QIcon::fromTheme(iconName), QSize(size, size), color, label->devicePixelRatioF()));
    label->setProperty("iconName", iconName);
}

QWidget* sectionBox(QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    return box;
}

} // namespace

EnvironmentListView::EnvironmentListView(SkillsStore* store, WindowState* state, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
    , m_state(state) {
    setObjectName(QStringLiteral("environmentListView"));
    setWindowTitle(tr("环境与设置"));

    auto* title = Style::plainLabel(QStringLiteral("navigationTitle"), Style::font(Style::TextStyle::headline), this);
    title->setText(windowTitle());
    auto* redetect = new QPushButton(QIcon::fromTheme(QStringLiteral("view-refresh")), tr("重新检测"), this);
    redetect->setObjectName(QStringLiteral("redetectButton"));
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("headerBar"));
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(12, 8, 8, 8);
    headerLayout->addWidget(title, 1);
    headerLayout->addWidget(redetect);

    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("environmentPage"));
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(12, 8, 12, 16);
    pageLayout->setSpacing(18);
    pageLayout->addWidget(makeRepositorySection());
    pageLayout->addWidget(makeAgentsSection());
    pageLayout->addWidget(new AgentBudgetSection(store, page));
    pageLayout->addWidget(makeConfigFilesSection());
    pageLayout->addWidget(new MirrorsSection(store, page));
    pageLayout->addStretch(1);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("environmentScrollArea"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // Sideways only when the narrowest the page can be is still wider than the column.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setWidget(page);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(header);
    layout->addWidget(scroll, 1);

    connect(redetect, &QPushButton::clicked, store, &SkillsStore::reload);
    // Detection and the file marks read the disk: a reload is when they may have changed.
    for (auto signal :
         {&SkillsStore::reloaded, &SkillsStore::skillsChanged, &SkillsStore::skillsRootExistsChanged,
          &SkillsStore::skillsRootURLChanged, &SkillsStore::allAgentTargetsChanged, &SkillsStore::agentTargetsChanged})
        connect(store, signal, this, &EnvironmentListView::refresh);
    refresh();
}

QWidget* EnvironmentListView::makeRepositorySection() {
    QWidget* section = sectionBox(this);
    section->setObjectName(QStringLiteral("repositorySection"));
    section->layout()->addWidget(
        SecondaryText::sectionHeader(tr("统一 Skill 源仓库"), QStringLiteral("repositorySectionHeader"), section));

    auto* row = new QWidget(section);
    auto* rowLayout = new QVBoxLayout(row);
    rowLayout->setContentsMargins(0, 4, 0, 4);
    rowLayout->setSpacing(8);

    m_rootStatusIcon = Style::plainLabel(QStringLiteral("repositoryStatusIcon"), font(), row);
    m_rootStatus = Style::plainLabel(QStringLiteral("repositoryStatus"), Style::font(Style::TextStyle::headline), row);
    m_skillCount =
        Style::plainLabel(QStringLiteral("repositorySkillCount"), Style::font(Style::TextStyle::caption), row);
    SecondaryText::apply(m_skillCount, palette());
    auto* statusLine = new QHBoxLayout;
    statusLine->setSpacing(6);
    statusLine->addWidget(m_rootStatusIcon);
    statusLine->addWidget(m_rootStatus);
    statusLine->addStretch(1);
    statusLine->addWidget(m_skillCount);

    // A long path must not widen the column: shortened in the middle, whole in its tooltip.
    m_rootPath = new ElidedPathLabel(row);
    m_rootPath->setObjectName(QStringLiteral("repositoryPath"));
    m_rootPath->setFont(Style::monospacedFont(Style::TextStyle::caption));
    m_rootPath->setTextInteractionFlags(Qt::TextSelectableByMouse);
    SecondaryText::apply(m_rootPath, palette());

    auto* change = smallButton<QPushButton>(tr("更改目录"), QStringLiteral("changeRootButton"), row);
    m_resetRootButton = smallButton<QPushButton>(tr("恢复默认"), QStringLiteral("resetRootButton"), row);
    m_createRepositoryButton =
        smallButton<ProminentButton>(tr("创建默认仓库"), QStringLiteral("createRepositoryButton"), row);
    auto* buttons = new WrappingButtonRow(row);
    buttons->setObjectName(QStringLiteral("repositoryButtons"));
    buttons->addWidget(change);
    buttons->addWidget(m_resetRootButton);
    buttons->addWidget(m_createRepositoryButton);

    rowLayout->addLayout(statusLine);
    rowLayout->addWidget(m_rootPath);
    rowLayout->addWidget(buttons);
    section->layout()->addWidget(row);

    connect(change, &QPushButton::clicked, this,
            [this] { ErrorAlert::of(*m_store).report(m_store->environmentActions().pickSkillsRootDirectory()); });
    connect(m_resetRootButton, &QPushButton::clicked, this,
            [this] { ErrorAlert::of(*m_store).report(m_store->environmentActions().resetSkillsRootToDefault()); });
    connect(m_createRepositoryButton, &QPushButton::clicked, this,
            [this] { ErrorAlert::of(*m_store).report(m_store->environmentActions().bootstrapDefaultRepository()); });
    return section;
}

QWidget* EnvironmentListView::makeAgentsSection() {
    QWidget* section = sectionBox(this);
    section->setObjectName(QStringLiteral("agentsSection"));
    m_agentsHeader = SecondaryText::sectionHeader(QString(), QStringLiteral("agentsSectionHeader"), section);
    section->layout()->addWidget(m_agentsHeader);

    auto* enableAll = smallButton<QPushButton>(tr("全部启用"), QStringLiteral("enableAllAgentsButton"), section);
    auto* enableDetected =
        smallButton<QPushButton>(tr("仅启用已检测"), QStringLiteral("enableDetectedAgentsButton"), section);
    auto* add = smallButton<QPushButton>(tr("添加自定义"), QStringLiteral("addCustomAgentButton"), section);
    add->setIcon(QIcon::fromTheme(QStringLiteral("list-add")));
    auto* buttons = new WrappingButtonRow(section);
    buttons->setObjectName(QStringLiteral("agentButtons"));
    buttons->addWidget(enableAll);
    buttons->addWidget(enableDetected);
    buttons->addWidget(add);
    section->layout()->addWidget(buttons);

    m_foundAgentsCaption =
        Style::plainLabel(QStringLiteral("foundAgentsCaption"), Style::font(Style::TextStyle::caption), section);
    m_foundAgentsCaption->setText(tr("在这台电脑上检测到、尚未添加的 Agent："));
    SecondaryText::apply(m_foundAgentsCaption, palette());
    m_foundAgents = new WrappingButtonRow(section);
    m_foundAgents->setObjectName(QStringLiteral("foundAgents"));
    for (const CatalogueAgent& agent : AgentCatalogue::all()) {
        auto* offer = smallButton<QPushButton>(tr("添加 ") + agent.displayName,
                                               QStringLiteral("addFoundAgentButton"), m_foundAgents);
        offer->setProperty("catalogueID", agent.id);
        offer->setIcon(QIcon::fromTheme(QStringLiteral("list-add")));
        m_foundAgents->addWidget(offer);
        connect(offer, &QPushButton::clicked, this, [this, id = agent.id] { showAddAgentDialog(id); });
    }
    section->layout()->addWidget(m_foundAgentsCaption);
    section->layout()->addWidget(m_foundAgents);

    m_agentModel = new AgentTargetListModel(m_store, this);
    m_agentDelegate = new AgentTargetRowDelegate(this);
    m_agentList = new QListView(section);
    m_agentList->setObjectName(QStringLiteral("agentList"));
    m_agentList->setModel(m_agentModel);
    m_agentList->setItemDelegate(m_agentDelegate);
    m_agentList->setSelectionMode(QAbstractItemView::NoSelection);
    m_agentList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_agentList->setUniformItemSizes(false);
    m_agentList->setFrameShape(QFrame::NoFrame);
    // The page scrolls as a whole; the list is as tall as its rows.
    m_agentList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_agentList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_agentList->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_agentList->viewport()->setAutoFillBackground(false);
    section->layout()->addWidget(m_agentList);

    connect(enableAll, &QPushButton::clicked, this,
            [this] { ErrorAlert::of(*m_store).report(m_store->environmentActions().enableAllAgents()); });
    connect(enableDetected, &QPushButton::clicked, this,
            [this] { ErrorAlert::of(*m_store).report(m_store->environmentActions().enableOnlyDetectedAgents()); });
    connect(add, &QPushButton::clicked, this, [this] { showAddAgentDialog(); });
    // Queued: each of these reloads the store and may replace the very rows the click is still travelling through.
    connect(m_agentDelegate, &AgentTargetRowDelegate::checkBoxClicked, this, &EnvironmentListView::toggleAgentShown,
            Qt::QueuedConnection);
    connect(m_agentDelegate, &AgentTargetRowDelegate::actionButtonClicked, this, &EnvironmentListView::runAgentAction,
            Qt::QueuedConnection);
    connect(m_agentDelegate, &AgentTargetRowDelegate::removeButtonClicked, this, &EnvironmentListView::removeAgent,
            Qt::QueuedConnection);
    connect(m_agentDelegate, &AgentTargetRowDelegate::rowClicked, this, [this](const QString& id) {
        if (m_state)
            m_state->setSelectedAgentID(id);
    });
    connect(m_agentModel, &QAbstractItemModel::modelReset, this, &EnvironmentListView::resizeAgentList);
    resizeAgentList();
    return section;
}

QWidget* EnvironmentListView::makeConfigFilesSection() {
    QWidget* section = sectionBox(this);
    section->setObjectName(QStringLiteral("configFilesSection"));
    section->layout()->addWidget(
        SecondaryText::sectionHeader(tr("官方插件配置文件"), QStringLiteral("configFilesSectionHeader"), section));
    section->layout()->addWidget(configFileRow(QStringLiteral("Codex (config.toml)"), &SkillsStore::codexConfigURL,
                                               QStringLiteral("codexConfigRow")));
    section->layout()->addWidget(configFileRow(QStringLiteral("Claude Code (settings.json)"),
                                               &SkillsStore::claudeSettingsURL, QStringLiteral("claudeSettingsRow")));
    return section;
}

QWidget* EnvironmentListView::configFileRow(const QString& title, QString (SkillsStore::*url)() const,
                                            const QString& objectName) {
    auto* row = new QWidget(this);
    row->setObjectName(objectName);
    ConfigFileRow parts;
    parts.url = url;
    parts.icon = Style::plainLabel(QStringLiteral("configFileIcon"), font(), row);
    auto* titleLabel =
        Style::plainLabel(QStringLiteral("configFileTitle"), Style::font(Style::TextStyle::headline), row);
    titleLabel->setText(title);
    parts.path = new ElidedPathLabel(row);
    parts.path->setObjectName(QStringLiteral("configFilePath"));
    parts.path->setFont(Style::monospacedFont(Style::TextStyle::caption2));
    SecondaryText::apply(parts.path, palette());
    parts.revealButton = smallButton<QPushButton>(tr("Finder"), QStringLiteral("configFileRevealButton"), row);
    parts.notInstalled =
        Style::plainLabel(QStringLiteral("configFileNotInstalled"), Style::font(Style::TextStyle::caption), row);
    parts.notInstalled->setText(tr("未安装"));
    SecondaryText::apply(parts.notInstalled, palette());

    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    text->addWidget(titleLabel);
    text->addWidget(parts.path);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->setSpacing(10);
    layout->addWidget(parts.icon, 0, Qt::AlignVCenter);
    layout->addLayout(text, 1);
    layout->addWidget(parts.revealButton, 0, Qt::AlignVCenter);
    layout->addWidget(parts.notInstalled, 0, Qt::AlignVCenter);

    connect(parts.revealButton, &QPushButton::clicked, this, [this, url] {
        m_store->environmentActions().revealInFileManager((m_store->*url)(), ErrorAlert::of(*m_store).reporter());
    });
    m_configFileRows.append(parts);
    return row;
}

void EnvironmentListView::updateConfigFileRow(const ConfigFileRow& row) {
    const QString path = (m_store->*row.url)();
    const bool exists = m_store->fileExists(path);
    setStatusIcon(row.icon, exists ? QStringLiteral("emblem-ok-symbolic") : QStringLiteral("list-remove"),
                  exists ? Style::green(palette()) : Style::secondary(palette()));
    row.path->setFullText(path);
    row.revealButton->setVisible(exists);
    row.notInstalled->setVisible(!exists);
}

void EnvironmentListView::refresh() {
    const bool rootExists = m_store->skillsRootExists();
    setStatusIcon(m_rootStatusIcon,
                  rootExists ? QStringLiteral("emblem-ok-symbolic") : QStringLiteral("dialog-warning"),
                  rootExists ? Style::green(palette()) : Style::orange(palette()));
    m_rootStatus->setText(rootExists ? tr("已就绪") : tr("未找到目录"));
    Style::setTextColor(m_rootStatus, rootExists ? Style::green(palette()) : Style::orange(palette()));
    m_skillCount->setText(QString::number(m_store->skills().size()) + tr(" 个 Skill"));
    const QString root = m_store->skillsRootURL();
    m_rootPath->setFullText(root);
    m_resetRootButton->setVisible(root != m_store->defaultSkillsRootURL());
    m_createRepositoryButton->setVisible(!rootExists);

    m_agentsHeader->setText(tr("全局智能体目标目录（已启用 ") + QString::number(m_store->agentTargets().size()) +
                            QLatin1Char('/') + QString::number(m_store->allAgentTargets().size()) + tr("）"));
    for (const ConfigFileRow& row : std::as_const(m_configFileRows))
        updateConfigFileRow(row);
    updateFoundAgents();
}

void EnvironmentListView::updateFoundAgents() {
    QSet<QString> found;
    for (const CatalogueAgent& agent :
         AgentCatalogue::detected(m_store->settingsStore()->homeDirectory(), m_store->allAgentTargets()))
        found.insert(agent.id);
    for (auto* offer : m_foundAgents->findChildren<QPushButton*>(QStringLiteral("addFoundAgentButton")))
        offer->setVisible(found.contains(offer->property("catalogueID").toString()));
    m_foundAgentsCaption->setVisible(!found.isEmpty());
    m_foundAgents->setVisible(!found.isEmpty());
    m_foundAgents->updateGeometry();
}

void EnvironmentListView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        SecondaryText::refresh(this);
        refresh();
    }
}

void EnvironmentListView::resizeAgentList() {
    int height = 2 * m_agentList->frameWidth();
    for (int row = 0; row < m_agentModel->rowCount(); ++row)
        height += m_agentList->sizeHintForRow(row);
    m_agentList->setFixedHeight(height);
}

void EnvironmentListView::showAddAgentDialog(const QString& catalogueID) {
    if (m_isShowingAddAgentDialog)
        return;
    auto* dialog = new AddCustomAgentDialog(m_store, this);
    if (!catalogueID.isEmpty())
        dialog->pickKnownAgent(catalogueID);
    dialog->setObjectName(QStringLiteral("addCustomAgentDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::finished, this, [this] { m_isShowingAddAgentDialog = false; });
    m_addAgentDialog = dialog;
    m_isShowingAddAgentDialog = true;
    dialog->open();
}

// The new value is the opposite of what the check box shows.
void EnvironmentListView::toggleAgentShown(const QString& targetID) {
    const std::optional<AgentTarget> target = m_agentModel->target(targetID);
    const QModelIndex index = m_agentModel->indexOfTarget(targetID);
    if (target && index.isValid())
        ErrorAlert::of(*m_store).report(m_store->environmentActions().setAgentEnabled(
            !index.data(AgentTargetListModel::IsShownRole).toBool(), *target));
}

// The button does what its label said when it was clicked.
void EnvironmentListView::runAgentAction(const QString& targetID) {
    const std::optional<AgentTarget> target = m_agentModel->target(targetID);
    const QModelIndex index = m_agentModel->indexOfTarget(targetID);
    if (!target || !index.isValid())
        return;
    if (index.data(AgentTargetListModel::IsDetectedRole).toBool())
        m_store->environmentActions().revealInFileManager(target->skillsDirectoryURL,
                                                          ErrorAlert::of(*m_store).reporter());
    else
        ErrorAlert::of(*m_store).report(m_store->environmentActions().ensureAgentDirectoryExists(*target));
}

void EnvironmentListView::removeAgent(const QString& targetID) {
    if (const std::optional<AgentTarget> target = m_agentModel->target(targetID))
        ErrorAlert::of(*m_store).report(m_store->environmentActions().removeCustomAgent(*target));
}
