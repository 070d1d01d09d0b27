#include "window/environment/AgentBudgetSection.h"

#include "core/agents/AgentRules.h"
#include "store/SkillsStore.h"
#include "store/SwitchModel.h"
#include "window/shared/AgentBudgetCache.h"
#include "window/shared/ErrorAlert.h"
#include "window/shared/SecondaryText.h"
#include "window/shared/Style.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// A thin rounded bar: the part of the budget used, orange once the whole list would not fit.
class BudgetBar final : public QWidget {
public:
    explicit BudgetBar(QWidget* parent)
        : QWidget(parent) {
        setObjectName(QStringLiteral("budgetBar"));
        setFixedHeight(6);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    void setShare(double share, bool over) {
        setProperty("fraction", share);
        setProperty("over", over);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        const QRectF whole(rect());
        const qreal radius = whole.height() / 2;
        painter.setBrush(Style::withOpacity(Style::secondary(palette()), 0.18));
        painter.drawRoundedRect(whole, radius, radius);
        const double share = std::clamp(property("fraction").toDouble(), 0.0, 1.0);
        if (share <= 0)
            return;
        painter.setBrush(property("over").toBool() ? Style::orange(palette()) : Style::accent(palette()));
        painter.drawRoundedRect(QRectF(whole.left(), whole.top(), whole.width() * share, whole.height()), radius,
                                radius);
    }
};

QLabel* captionLabel(const QString& objectName, QWidget* parent) {
    QLabel* label = Style::plainLabel(objectName, Style::font(Style::TextStyle::caption), parent);
    label->setWordWrap(true);
    return label;
}

bool usesWindow(const AgentRules::Budget& budget) {
    return budget.rule == AgentRules::BudgetRule::percentOfWindowChars ||
           budget.rule == AgentRules::BudgetRule::percentOfWindowTokens;
}

QString summaryOf(const SkillListBudget::Report& report) {
    const QString unit = report.inTokens ? QStringLiteral(" tokens") : QCoreApplication::translate("AgentBudgetSection", " 字符");
    QString text = QCoreApplication::translate("AgentBudgetSection", "已用 ") + QString::number(report.fullCost) + QStringLiteral(" / ") +
                   QString::number(report.limit) + unit + QCoreApplication::translate("AgentBudgetSection", "（") +
                   QString::number(qRound(100 * AgentBudgetSection::fraction(report.fullCost, report.limit))) +
                   QCoreApplication::translate("AgentBudgetSection", "%）");
    if (report.approximate)
        text += QCoreApplication::translate("AgentBudgetSection", "，估算");
    QStringList cuts;
    if (report.shortened > 0)
        cuts.append(QString::number(report.shortened) + QCoreApplication::translate("AgentBudgetSection", " 个描述被截短"));
    if (report.nameOnly > 0)
        cuts.append(QString::number(report.nameOnly) + QCoreApplication::translate("AgentBudgetSection", " 个只列出名称"));
    if (report.notListed > 0)
        cuts.append(QString::number(report.notListed) + QCoreApplication::translate("AgentBudgetSection", " 个不会列出"));
    if (!cuts.isEmpty())
        text += QCoreApplication::translate("AgentBudgetSection", "；超出预算：") + cuts.join(QCoreApplication::translate("AgentBudgetSection", "，"));
    return text;
}

// The skills the list cuts, in the agent's order, each with its place in the list.
QString cutsOf(const SkillListBudget::Report& report) {
    QStringList lines;
    for (qsizetype index = 0; index < report.entries.size(); ++index) {
        const SkillListBudget::Entry& entry = report.entries.at(index);
        if (entry.state == SkillListBudget::Entry::State::full)
            continue;
        lines.append(QString::number(index + 1) + QStringLiteral(". ") + entry.id + QCoreApplication::translate("AgentBudgetSection", "：") +
                     AgentBudgetCache::words(entry.state));
    }
    return lines.isEmpty() ? QCoreApplication::translate("AgentBudgetSection", "每个 Skill 都完整列出。") : lines.join(QLatin1Char('\n'));
}

} // namespace

AgentBudgetSection::AgentBudgetSection(SkillsStore* store, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
    , m_rows(new QVBoxLayout) {
    setObjectName(QStringLiteral("agentBudgetSection"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(SecondaryText::sectionHeader(tr("Skill 列表预算"), QStringLiteral("agentBudgetHeader"), this));
    m_rows->setSpacing(10);
    layout->addLayout(m_rows);

    connect(AgentBudgetCache::of(store), &AgentBudgetCache::changed, this, &AgentBudgetSection::refreshWhenShown);
    connect(store, &SkillsStore::agentTargetsChanged, this, &AgentBudgetSection::refreshWhenShown);
}

double AgentBudgetSection::fraction(qint64 used, qint64 limit) {
    return limit > 0 ? double(used) / double(limit) : 0.0;
}

void AgentBudgetSection::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_stale)
        refresh();
}

// Measuring reads every folder the agents read: only for a section someone looks at.
void AgentBudgetSection::refreshWhenShown() {
    m_stale = true;
    if (isVisible())
        refresh();
}

void AgentBudgetSection::refresh() {
    m_stale = false;
    while (QLayoutItem* item = m_rows->takeAt(0)) {
        if (QWidget* row = item->widget())
            row->deleteLater();
        delete item;
    }
    for (const AgentTarget& target : m_store->agentTargets()) {
        if (m_onlyAgentID.isEmpty() || target.id == m_onlyAgentID)
            m_rows->addWidget(makeRow(target));
    }
}

void AgentBudgetSection::setOnlyAgent(const QString& agentID) {
    m_onlyAgentID = agentID;
    refreshWhenShown();
}

QWidget* AgentBudgetSection::makeRow(const AgentTarget& target) {
    auto* row = new QWidget(this);
    row->setObjectName(QStringLiteral("budgetRow:") + target.id);
    auto* layout = new QVBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);

    QLabel* name = Style::plainLabel(QStringLiteral("budgetAgentName"), Style::font(Style::TextStyle::headline), row);
    name->setText(target.displayName);
    QLabel* summary = captionLabel(QStringLiteral("budgetSummary"), row);
    SecondaryText::apply(summary, palette());
    const AgentRules::Budget& rules = AgentRules::rulesFor(target.isCustom ? QString() : target.id).budget;

    const AgentSkillList* list = AgentBudgetCache::of(m_store)->list(target);
    if (!list || !list->budget.known) {
        layout->addWidget(name);
        summary->setText(rules.rule == AgentRules::BudgetRule::noneDocumented
                             ? tr("未公布 Skill 列表预算，全部列出")
                             : tr("Skill 列表预算未知"));
        layout->addWidget(summary);
        return row;
    }
    const SkillListBudget::Report& report = list->budget;

    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    top->addWidget(name, 1);
    if (usesWindow(rules)) {
        auto* windowField = new QSpinBox(row);
        windowField->setObjectName(QStringLiteral("contextWindowField"));
        windowField->setRange(0, 100'000'000);
        windowField->setSingleStep(1000);
        windowField->setSuffix(QStringLiteral(" tokens"));
        windowField->setSpecialValueText(tr("默认上下文窗口"));
        windowField->setToolTip(tr("计算预算所用的上下文窗口（tokens）；0 为该 Agent 的默认值"));
        windowField->setValue(int(m_store->settingsStore()->contextWindow(target.id).value_or(0)));
        windowField->setKeyboardTracking(false);
        connect(windowField, &QSpinBox::editingFinished, this, [this, windowField, target] {
            const int value = windowField->value();
            const std::optional<qint64> tokens = value > 0 ? std::optional<qint64>(value) : std::nullopt;
            if (tokens != m_store->settingsStore()->contextWindow(target.id))
                ErrorAlert::of(*m_store).report(m_store->environmentActions().setContextWindow(target, tokens));
        });
        top->addWidget(windowField);
    }
    // Claude Code drops the descriptions of the skills it thinks least used; its own name-only switch lets the
    // user choose which instead.
    if (report.overBudget() && target.id == QStringLiteral("claude") && !target.isCustom) {
        if (QToolButton* nameOnly = nameOnlyFix(report, target, row))
            top->addWidget(nameOnly);
    }
    auto* details = new QToolButton(row);
    details->setObjectName(QStringLiteral("budgetDetailsButton"));
    details->setText(tr("明细"));
    details->setCheckable(true);
    details->setFont(Style::font(Style::TextStyle::footnote));
    top->addWidget(details);
    layout->addLayout(top);

    auto* bar = new BudgetBar(row);
    bar->setShare(fraction(report.fullCost, report.limit), report.overBudget());
    layout->addWidget(bar);
    summary->setText(summaryOf(report));
    layout->addWidget(summary);

    QLabel* cuts = captionLabel(QStringLiteral("budgetList"), row);
    cuts->setTextInteractionFlags(Qt::TextSelectableByMouse);
    cuts->setText(cutsOf(report));
    cuts->hide();
    layout->addWidget(cuts);
    connect(details, &QToolButton::toggled, cuts, &QWidget::setVisible);
    return row;
}

// A menu of the skills whose descriptions the list still carries; picking one keeps it by its name only.
QToolButton* AgentBudgetSection::nameOnlyFix(const SkillListBudget::Report& report, const AgentTarget& target,
                                             QWidget* row) {
    QHash<QString, const SkillItem*> byID;
    byID.reserve(m_store->skills().size());
    for (const SkillItem& skill : m_store->skills())
        byID.insert(skill.id, &skill);
    QList<SkillItem> candidates;
    for (const SkillListBudget::Entry& entry : report.entries) {
        // Already listed by name only (by the agent's cut or its switch), or not listed at all: nothing to gain.
        if (entry.descriptionChars == 0 || entry.state == SkillListBudget::Entry::State::nameOnly ||
            entry.state == SkillListBudget::Entry::State::notListed)
            continue;
        if (const SkillItem* skill = byID.value(entry.id))
            candidates.append(*skill);
    }
    if (candidates.isEmpty())
        return nullptr;
    auto* button = new QToolButton(row);
    button->setObjectName(QStringLiteral("budgetNameOnlyButton"));
    button->setText(tr("只保留名称"));
    button->setToolTip(tr("在 Claude Code 中只列出所选 Skill 的名称，为其他 Skill 的描述腾出预算"));
    button->setFont(Style::font(Style::TextStyle::footnote));
    button->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(button);
    for (const SkillItem& skill : std::as_const(candidates)) {
        QAction* action = menu->addAction(skill.id);
        connect(action, &QAction::triggered, this, [this, skill, target] {
            const QList<SwitchModel::Result> results =
                SwitchModel::of(*m_store).setState({skill}, target, SkillSwitch::State::nameOnly).value();
            if (!results.isEmpty() && results.first().error)
                ErrorAlert::of(*m_store).report(*results.first().error);
        });
    }
    button->setMenu(menu);
    return button;
}
