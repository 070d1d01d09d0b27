#include "window/skills/AgentSwitchLine.h"

#include "core/config/SkillSwitch.h"
#include "store/SkillsStore.h"
#include "store/SwitchModel.h"
#include "window/shared/ErrorAlert.h"
#include "window/shared/Style.h"
#include "window/skills/EffectiveLoadText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

using namespace Qt::StringLiterals;

AgentSwitchLine* AgentSwitchLine::make(SkillsStore* store, const SkillItem& skill, const AgentTarget& agent) {
    const std::optional<AgentSwitches::Place> place = SwitchModel::of(*store).placeFor(agent);
    if (!place)
        return nullptr;
    return new AgentSwitchLine(store, skill, agent, SkillSwitch::canWrite(place->format, SkillSwitch::State::nameOnly));
}

AgentSwitchLine::AgentSwitchLine(SkillsStore* store, const SkillItem& skill, const AgentTarget& agent,
                                 bool offersNameOnly)
    : m_store(store)
    , m_skill(skill)
    , m_agent(agent) {
    setObjectName(u"switchLine:"_s + agent.id);
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(10, 0, 10, 0);
    line->setSpacing(6);
    m_label = new QLabel(this);
    m_label->setObjectName(u"switchState:"_s + agent.id);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setWordWrap(true);
    m_label->setFont(Style::font(Style::TextStyle::caption));
    line->addWidget(m_label, 1);
    m_switchButton = new QPushButton(this);
    m_switchButton->setObjectName(u"switchButton:"_s + agent.id);
    m_switchButton->setFont(Style::font(Style::TextStyle::caption));
    line->addWidget(m_switchButton);
    connect(m_switchButton, &QPushButton::clicked, this, [this] {
        const bool off = SwitchModel::of(*m_store).restriction(m_skill, m_agent).has_value();
        setState(int(off ? SkillSwitch::State::on : SkillSwitch::State::off));
    });
    if (offersNameOnly) {
        m_nameOnlyButton = new QPushButton(tr("只保留名称"), this);
        m_nameOnlyButton->setObjectName(u"nameOnlyButton:"_s + agent.id);
        m_nameOnlyButton->setFont(Style::font(Style::TextStyle::caption));
        m_nameOnlyButton->setToolTip(tr("在 %1 的技能列表中只列出名称，不占描述的预算").arg(agent.displayName));
        line->addWidget(m_nameOnlyButton);
        connect(m_nameOnlyButton, &QPushButton::clicked, this, [this] { setState(int(SkillSwitch::State::nameOnly)); });
    }
    SwitchModel& switches = SwitchModel::of(*store);
    connect(&switches, &SwitchModel::switchesChanged, this, &AgentSwitchLine::refresh);
    for (const auto signal : {&SkillsStore::statusesChanged, &SkillsStore::reloaded})
        connect(store, signal, this, &AgentSwitchLine::refresh);
    connect(store, &SkillsStore::skillStatusesChanged, this, &AgentSwitchLine::refresh);
    refresh();
}

void AgentSwitchLine::refresh() {
    if (!m_store)
        return;
    SwitchModel& switches = SwitchModel::of(*m_store);
    const auto restriction = switches.restriction(m_skill, m_agent);
    const bool loads = m_store->effectiveLoads(m_skill, m_agent).loadCount() > 0;
    setVisible(loads || restriction);
    if (restriction) {
        m_label->setText(SwitchModel::stateText(restriction->state, m_agent.displayName) + tr("（") +
                         EffectiveLoadText::displayedFolder(restriction->file) + tr("：") + restriction->keyText +
                         tr("）"));
        m_label->setToolTip(restriction->file + u"\n"_s + restriction->keyText);
        QPalette palette = m_label->palette();
        palette.setColor(QPalette::WindowText, Style::orange(this->palette()));
        m_label->setPalette(palette);
    } else {
        m_label->setText(tr("%1 的开关：打开").arg(m_agent.displayName));
        m_label->setToolTip(switches.placeFor(m_agent) ? switches.placeFor(m_agent)->file : QString());
        QPalette palette = m_label->palette();
        palette.setColor(QPalette::WindowText, Style::secondary(this->palette()));
        m_label->setPalette(palette);
    }
    m_switchButton->setText(restriction ? tr("在此智能体中打开") : tr("在此智能体中关闭"));
    // A pattern that also holds other skills back is the user's to change.
    m_switchButton->setEnabled(!(restriction && restriction->byPattern));
    if (m_nameOnlyButton)
        m_nameOnlyButton->setVisible(!restriction || restriction->state != SkillSwitch::State::nameOnly);
}

void AgentSwitchLine::setState(int state) {
    if (!m_store)
        return;
    const QList<SwitchModel::Result> results =
        SwitchModel::of(*m_store).setState({m_skill}, m_agent, SkillSwitch::State(state)).value();
    if (!results.isEmpty() && results.first().error)
        ErrorAlert::of(*m_store).report(*results.first().error);
    refresh();
}

void AgentSwitchLine::enableAfterAsking(QWidget* parent, SkillsStore* store, const SkillItem& skill,
                                        const AgentTarget& agent, std::function<void()> enable) {
    const auto restriction = SwitchModel::of(*store).restriction(skill, agent);
    if (!restriction || restriction->byPattern) {
        enable();
        return;
    }
    auto* question =
        new QMessageBox(QMessageBox::Warning, SwitchModel::stateText(restriction->state, agent.displayName),
                        tr("「%1」在 %2 自己的设置中关闭，只启用链接它仍不会加载。").arg(skill.name, agent.displayName),
                        QMessageBox::NoButton, parent);
    question->setObjectName(u"enableSwitchedOffQuestion"_s);
    question->setInformativeText(restriction->file + u"\n"_s + restriction->keyText);
    question->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* both = question->addButton(tr("同时打开开关"), QMessageBox::AcceptRole);
    both->setObjectName(u"enableAndSwitchOnButton"_s);
    QPushButton* linkOnly = question->addButton(tr("仅启用链接"), QMessageBox::ActionRole);
    linkOnly->setObjectName(u"enableLinkOnlyButton"_s);
    QPushButton* cancel = question->addButton(tr("取消"), QMessageBox::RejectRole);
    question->setDefaultButton(both);
    question->setEscapeButton(cancel);
    QObject::connect(question, &QMessageBox::finished, question,
                     [question, both, linkOnly, store = QPointer<SkillsStore>(store), skill, agent,
                      enable = std::move(enable)](int) {
                         if (question->clickedButton() != both && question->clickedButton() != linkOnly)
                             return;
                         enable();
                         if (question->clickedButton() == both && store) {
                             const QList<SwitchModel::Result> results =
                                 SwitchModel::of(*store).setState({skill}, agent, SkillSwitch::State::on).value();
                             if (!results.isEmpty() && results.first().error)
                                 ErrorAlert::of(*store).report(*results.first().error);
                         }
                     });
    question->open();
}
