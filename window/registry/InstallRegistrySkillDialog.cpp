#include "window/registry/InstallRegistrySkillDialog.h"

#include "core/registry/RegistrySkillItem.h"
#include "core/skills/SkillReviewer.h"
#include "store/RegistryModel.h"
#include "store/SkillsStore.h"
#include "window/registry/RegistryAuditLabel.h"
#include "window/shared/ErrorAlert.h"
#include "window/shared/ProminentButton.h"
#include "window/shared/Style.h"
#include "window/skills/SkillReviewSection.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

QString code(const QString& text) {
    return u"<code>"_s + text.toHtmlEscaped() + u"</code>"_s;
}

QLabel* sectionTitle(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont font = Style::font(Style::TextStyle::caption);
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    return label;
}

void clearLayout(QLayout* layout) {
    while (QLayoutItem* entry = layout->takeAt(0)) {
        delete entry->widget();
        delete entry;
    }
}

} // namespace

InstallRegistrySkillDialog::InstallRegistrySkillDialog(SkillsStore* store, RegistrySkillItem item, QWidget* parent)
    : QDialog(parent)
    , m_store(store)
    , m_item(std::move(item))
    , m_groupField(new QLineEdit(u"registry"_s, this))
    , m_groupScroller(new QScrollArea(this))
    , m_groupButtonsArea(new QWidget(m_groupScroller))
    , m_groupButtons(new QHBoxLayout(m_groupButtonsArea))
    , m_agentSection(new QWidget(this))
    , m_agentCheckBoxes(new QVBoxLayout)
    , m_reviewSection(new QWidget(this))
    , m_riskConfirmation(new QCheckBox(tr("我已了解风险，仍要安装"), this))
    , m_cancelButton(new QPushButton(tr("取消"), this))
    , m_startButton(new ProminentButton(tr("开始安装"), this)) {
    setObjectName(u"installRegistrySkillDialog"_s);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(tr("安装 ") + m_item.name);
    setFixedWidth(440);

    auto* title = new QLabel(tr("安装 ") + m_item.name, this);
    title->setObjectName(u"dialogTitle"_s);
    QFont titleFont = Style::font(Style::TextStyle::title3);
    titleFont.setBold(true);
    title->setFont(titleFont);
    title->setWordWrap(true);

    auto* explanation = new QLabel(this);
    explanation->setObjectName(u"dialogExplanation"_s);
    explanation->setTextFormat(Qt::RichText);
    explanation->setText(tr("将通过 Git 浅克隆从 ") + code(m_item.source) + tr(" 拉取并入库至 ") +
                         code(m_store->skillsRootURL() + tr("/<分组>/") + m_item.skillId) + tr("。"));
    explanation->setWordWrap(true);
    explanation->setFont(Style::font(Style::TextStyle::caption));
    QPalette dimmed = explanation->palette();
    dimmed.setColor(QPalette::WindowText, Style::secondary(dimmed));
    explanation->setPalette(dimmed);

    m_groupField->setObjectName(u"groupField"_s);
    m_groupField->setPlaceholderText(tr("例如：registry 或 agents"));
    m_groupButtons->setContentsMargins(0, 0, 0, 0);
    m_groupButtons->setSpacing(6);
    m_groupScroller->setObjectName(u"groupButtons"_s);
    m_groupScroller->setWidget(m_groupButtonsArea);
    m_groupScroller->setWidgetResizable(true);
    m_groupScroller->setFrameShape(QFrame::NoFrame);
    m_groupScroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_groupScroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* groupSection = new QVBoxLayout;
    groupSection->setSpacing(6);
    groupSection->addWidget(sectionTitle(tr("目标分组"), this));
    groupSection->addWidget(m_groupField);
    groupSection->addWidget(m_groupScroller);

    m_agentSection->setObjectName(u"agentSection"_s);
    auto* agentSection = new QVBoxLayout(m_agentSection);
    agentSection->setContentsMargins(0, 0, 0, 0);
    agentSection->setSpacing(6);
    agentSection->addWidget(sectionTitle(tr("安装后立即软链启用到（可选）"), m_agentSection));
    m_agentCheckBoxes->setSpacing(4);
    agentSection->addLayout(m_agentCheckBoxes);

    m_reviewSection->setObjectName(u"reviewSection"_s);
    auto* reviewStack = new QVBoxLayout(m_reviewSection);
    reviewStack->setContentsMargins(0, 0, 0, 0);
    reviewStack->setSpacing(4);
    m_riskConfirmation->setObjectName(u"riskConfirmation"_s);
    m_riskConfirmation->hide();

    m_cancelButton->setObjectName(u"cancelButton"_s);
    m_startButton->setObjectName(u"startInstallButton"_s);
    m_startButton->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_cancelButton);
    buttons->addWidget(m_startButton);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(14);
    layout->addWidget(title);
    layout->addWidget(explanation);
    layout->addLayout(groupSection);
    layout->addWidget(m_agentSection);
    layout->addWidget(m_reviewSection);
    // Beside Corvala's own review, what the registry's scanners said, when they said anything.
    m_auditLabel = new RegistryAuditLabel(m_store, this);
    layout->addWidget(m_auditLabel);
    m_auditLabel->setItem(m_item);
    layout->addWidget(m_riskConfirmation);
    layout->addLayout(buttons);

    connect(m_groupField, &QLineEdit::textChanged, this, &InstallRegistrySkillDialog::updateStartButton);
    connect(m_riskConfirmation, &QCheckBox::toggled, this, &InstallRegistrySkillDialog::updateStartButton);
    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_startButton, &QPushButton::clicked, this, &InstallRegistrySkillDialog::startInstall);
    connect(m_store, &SkillsStore::groupsChanged, this, &InstallRegistrySkillDialog::rebuildGroupButtons);
    connect(m_store, &SkillsStore::agentTargetsChanged, this, &InstallRegistrySkillDialog::rebuildAgentCheckBoxes);

    rebuildGroupButtons();
    rebuildAgentCheckBoxes();
    showReview(std::nullopt, QString());
    updateStartButton();
}

QString InstallRegistrySkillDialog::groupName() const {
    return m_groupField->text();
}

void InstallRegistrySkillDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (m_appeared)
        return;
    m_appeared = true;
    RegistryModel::of(*m_store).review(
        m_item, [dialog = QPointer<InstallRegistrySkillDialog>(this)](const ActionResult<SkillReview>& review) {
            if (dialog)
                dialog->showReview(review.valueIfAny(), review.error());
        });
    // A repository that already keeps its agent skills in "agents" most likely wants this one there too.
    if (m_store->groups().contains(u"agents"_s) && m_groupField->text() == u"registry"_s)
        m_groupField->setText(u"agents"_s);
}

void InstallRegistrySkillDialog::rebuildGroupButtons() {
    clearLayout(m_groupButtons);
    const QStringList& groups = m_store->groups();
    for (const QString& group : groups) {
        // Tool buttons: a push button's minimum width would make a row of short names needlessly wide.
        auto* button = new QToolButton(m_groupButtonsArea);
        button->setText(group);
        button->setObjectName(u"groupButton-"_s + group);
        button->setFont(Style::font(Style::TextStyle::caption2));
        connect(button, &QToolButton::clicked, this, [this, group] { m_groupField->setText(group); });
        m_groupButtons->addWidget(button);
    }
    m_groupButtons->addStretch(1);
    m_groupScroller->setVisible(!groups.isEmpty());
    m_groupScroller->setFixedHeight(m_groupButtonsArea->sizeHint().height());
}

void InstallRegistrySkillDialog::rebuildAgentCheckBoxes() {
    clearLayout(m_agentCheckBoxes);
    QSet<QString> shown;
    for (const AgentTarget& target : m_store->agentTargets()) {
        shown.insert(target.id);
        auto* box = new QCheckBox(target.displayName, m_agentSection);
        box->setObjectName(u"agentCheckBox-"_s + target.id);
        box->setChecked(m_selectedTargetIDs.contains(target.id));
        const QString id = target.id;
        connect(box, &QCheckBox::toggled, this, [this, id](bool checked) {
            if (checked)
                m_selectedTargetIDs.insert(id);
            else
                m_selectedTargetIDs.remove(id);
        });
        m_agentCheckBoxes->addWidget(box);
    }
    // An agent that was hidden meanwhile is not enabled behind the user's back.
    m_selectedTargetIDs.intersect(shown);
    m_agentSection->setVisible(!m_store->agentTargets().isEmpty());
}

void InstallRegistrySkillDialog::showReview(const std::optional<SkillReview>& review, const QString& error) {
    m_review = review;
    clearLayout(m_reviewSection->layout());
    auto* stack = static_cast<QVBoxLayout*>(m_reviewSection->layout());
    stack->addWidget(sectionTitle(tr("安全检查"), m_reviewSection));
    const auto note = [&](const QString& name, const QString& text) {
        auto* label = new QLabel(text, m_reviewSection);
        label->setObjectName(name);
        label->setWordWrap(true);
        label->setTextFormat(Qt::PlainText);
        label->setFont(Style::font(Style::TextStyle::caption));
        QPalette dimmed = label->palette();
        dimmed.setColor(QPalette::WindowText, Style::secondary(dimmed));
        label->setPalette(dimmed);
        stack->addWidget(label);
    };
    if (review) {
        SkillReviewSection::addFindings(stack, *review, m_reviewSection);
        QStringList files = review->files;
        const qsizetype shown = std::min<qsizetype>(files.size(), 12);
        QString list = tr("文件：") + QStringList(files.mid(0, shown)).join(tr("、"));
        if (files.size() > shown)
            list += tr(" 等 %1 个").arg(files.size());
        note(u"reviewFiles"_s, SkillReviewer::escaped(list));
    } else if (!error.isEmpty()) {
        note(u"reviewError"_s, tr("无法在安装前检查：") + error + tr("。安装时仍会检查，发现高风险内容将取消安装。"));
    } else {
        note(u"reviewPending"_s, tr("正在获取并检查…"));
    }
    const bool high = review && review->hasHigh();
    m_riskConfirmation->setVisible(high);
    if (!high)
        m_riskConfirmation->setChecked(false);
    m_startButton->setText(review && !review->findings.isEmpty() ? tr("仍然安装") : tr("开始安装"));
    updateStartButton();
}

void InstallRegistrySkillDialog::updateStartButton() {
    // The installer refuses the same names; a name it would refuse never gets as far as a clone.
    const bool confirmed = !(m_review && m_review->hasHigh()) || m_riskConfirmation->isChecked();
    m_startButton->setEnabled(RegistrySkillItem::isValidGroupName(m_groupField->text().trimmed()) && confirmed);
}

void InstallRegistrySkillDialog::startInstall() {
    if (!RegistrySkillItem::isValidGroupName(m_groupField->text().trimmed()))
        return;
    QList<AgentTarget> targets;
    for (const AgentTarget& target : m_store->agentTargets()) {
        if (m_selectedTargetIDs.contains(target.id))
            targets.append(target);
    }
    if (m_review && m_review->hasHigh() && !m_riskConfirmation->isChecked())
        return;
    // What the user saw is what gets installed; without a review the installer refuses high findings itself.
    InstallConsent consent;
    if (m_review) {
        consent.kind = InstallConsent::Kind::acceptReviewed;
        consent.reviewedContentHash = m_review->contentHash;
    }
    // The name goes as typed; the installer trims it itself.
    // The dialog is gone by the time the install ends; a failure shows in the window's alert.
    RegistryModel::of(*m_store).install(
        m_item, m_groupField->text(), targets,
        [alert = ErrorAlert::of(*m_store).answers()](const ActionResult<RegistryInstall>& result,
                                              const std::optional<SkillReview>&) { alert(result); },
        consent);
    accept();
}
