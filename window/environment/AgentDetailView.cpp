#include "window/environment/AgentDetailView.h"

#include "store/AgentLoadReport.h"
#include "store/SkillsStore.h"
#include "store/SwitchModel.h"
#include "window/environment/AgentBudgetSection.h"
#include "window/shared/ElidedPathLabel.h"
#include "window/shared/SecondaryText.h"
#include "window/shared/Style.h"
#include "window/shell/WindowState.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTreeWidget>
#include <QVBoxLayout>

AgentDetailView::AgentDetailView(SkillsStore* store, WindowState* state, AgentTarget agent, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
    , m_state(state)
    , m_agent(std::move(agent)) {
    setObjectName(QStringLiteral("agentDetailView"));
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("agentPage"));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(24, 16, 24, 24);
    layout->setSpacing(14);

    auto* back = new QPushButton(QIcon::fromTheme(QStringLiteral("go-previous")), tr("环境说明"), page);
    back->setObjectName(QStringLiteral("backToGuideButton"));
    back->setFlat(true);
    connect(back, &QPushButton::clicked, this, [this] { m_state->setSelectedAgentID(std::nullopt); });
    auto* backRow = new QHBoxLayout;
    backRow->addWidget(back);
    backRow->addStretch(1);
    layout->addLayout(backRow);

    QFont titleFont = Style::font(Style::TextStyle::title2);
    titleFont.setBold(true);
    QLabel* title = Style::plainLabel(QStringLiteral("agentTitle"), titleFont, page);
    title->setText(m_agent.displayName);
    layout->addWidget(title);
    QLabel* identity = Style::plainLabel(QStringLiteral("agentIdentity"), Style::font(Style::TextStyle::caption), page);
    identity->setText(m_agent.id + (m_agent.isCustom ? tr(" · 自定义") : QString()));
    SecondaryText::apply(identity, palette());
    layout->addWidget(identity);

    layout->addWidget(SecondaryText::sectionHeader(tr("读取的目录"), QStringLiteral("foldersHeading"), page));
    m_folders = new QVBoxLayout;
    m_folders->setSpacing(4);
    layout->addLayout(m_folders);

    m_budget = new AgentBudgetSection(store, page);
    m_budget->setOnlyAgent(m_agent.id);
    layout->addWidget(m_budget);

    layout->addWidget(SecondaryText::sectionHeader(tr("会加载的 Skill"), QStringLiteral("loadsHeading"), page));
    m_summary = Style::plainLabel(QStringLiteral("loadsSummary"), Style::font(Style::TextStyle::caption), page);
    m_summary->setWordWrap(true);
    layout->addWidget(m_summary);
    m_loads = new QTreeWidget(page);
    m_loads->setObjectName(QStringLiteral("agentLoads"));
    m_loads->setRootIsDecorated(false);
    m_loads->setUniformRowHeights(true);
    m_loads->setHeaderLabels({tr("Skill"), tr("加载自"), tr("说明")});
    m_loads->header()->setSectionResizeMode(QHeaderView::Interactive);
    m_loads->header()->setStretchLastSection(true);
    m_loads->setMinimumHeight(220);
    layout->addWidget(m_loads, 1);
    // A double click shows the skill in the list, with its detail.
    connect(m_loads, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) {
        const QString id = item->data(0, Qt::UserRole).toString();
        m_state->setSelectedSidebarItem(SidebarSelection::all());
        m_state->setSelectedSkillID(id);
    });

    m_othersHeading = SecondaryText::sectionHeader(tr("目录中的其他条目（不是仓库里的 Skill）"),
                                                   QStringLiteral("othersHeading"), page);
    layout->addWidget(m_othersHeading);
    m_others = Style::plainLabel(QStringLiteral("otherEntries"), Style::font(Style::TextStyle::caption), page);
    m_others->setWordWrap(true);
    m_others->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_others);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(page);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);

    for (const auto signal :
         {&SkillsStore::reloaded, &SkillsStore::statusesChanged, &SkillsStore::contextWindowsChanged})
        connect(store, signal, this, &AgentDetailView::refreshWhenShown);
    connect(store, &SkillsStore::skillStatusesChanged, this, &AgentDetailView::refreshWhenShown);
    connect(&SwitchModel::of(*store), &SwitchModel::switchesChanged, this, &AgentDetailView::refreshWhenShown);
}

void AgentDetailView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_stale)
        refresh();
}

// Reading the agent's folders is not free: a page out of sight waits until it is shown.
void AgentDetailView::refreshWhenShown() {
    m_stale = true;
    if (isVisible())
        refresh();
}

void AgentDetailView::refresh() {
    m_stale = false;
    while (QLayoutItem* item = m_folders->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QStringList reads = m_agent.readDirectoryURLs();
    for (qsizetype index = 0; index < reads.size(); ++index) {
        auto* folder = new ElidedPathLabel(this);
        folder->setObjectName(QStringLiteral("readFolder"));
        folder->setFullText(index == 0 ? reads.at(index) + tr("（自己的目录，Corvala 在此建立链接）")
                                       : reads.at(index));
        folder->setFont(Style::monospacedFont(Style::TextStyle::caption));
        m_folders->addWidget(folder);
    }

    const AgentLoadReport report = AgentLoadReport::of(*m_store, m_agent);
    m_loads->clear();
    const QColor warning = Style::orange(palette());
    for (const AgentLoadReport::Row& row : report.rows) {
        auto* item =
            new QTreeWidgetItem(m_loads, {row.skill.name, row.loadedFrom.join(QStringLiteral("\n")), row.note()});
        item->setData(0, Qt::UserRole, row.skill.id);
        item->setToolTip(0, row.skill.id);
        item->setToolTip(1, row.loadedFrom.join(QStringLiteral("\n")));
        item->setToolTip(2, row.note());
        if (!row.deeper() && row.warning())
            item->setForeground(2, warning);
    }
    m_loads->resizeColumnToContents(0);
    m_summary->setText(report.rows.isEmpty() ? tr("不会加载仓库里的任何 Skill")
                                             : tr("共加载 %1 个 Skill，%2 个会加载两次，%3 个可能被同名条目遮蔽")
                                                   .arg(report.rows.size())
                                                   .arg(report.twiceCount)
                                                   .arg(report.shadowedCount));
    QStringList others;
    for (const AgentLoadReport::OtherEntry& entry : report.others)
        others.append(entry.folder + QLatin1Char('/') + entry.name);
    m_othersHeading->setVisible(!others.isEmpty());
    m_others->setVisible(!others.isEmpty());
    m_others->setText(others.join(QLatin1Char('\n')));
}
