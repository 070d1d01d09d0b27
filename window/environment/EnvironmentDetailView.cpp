#include "window/environment/EnvironmentDetailView.h"
#include "window/environment/AgentDetailView.h"
#include "window/environment/MoveInDialog.h"
#include "window/shared/WrappingButtonRow.h"

#include "store/ArchivePrompt.h"
#include "store/SkillsStore.h"
#include "window/shared/ErrorAlert.h"
#include "window/shared/ProminentButton.h"
#include "window/shared/SecondaryText.h"
#include "window/shared/Style.h"
#include "window/shell/WindowState.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>

namespace {

QLabel* makeText(const QString& text, const QString& objectName, const QFont& font, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(objectName);
    label->setFont(font);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// The prompt on a faint rounded panel, selectable, as wide as the page.
class PromptLabel final : public QLabel {
public:
    explicit PromptLabel(QWidget* parent)
        : QLabel(parent) {
        setTextFormat(Qt::PlainText);
        setWordWrap(true);
        setAlignment(Qt::AlignLeft | Qt::AlignTop);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setMargin(12);
        setFont(Style::monospacedFont(Style::TextStyle::callout));
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            const QColor secondary = Style::secondary(palette());
            painter.setBrush(Style::withOpacity(secondary, 0.06));
            painter.setPen(QPen(Style::withOpacity(secondary, 0.15), 1));
            painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        }
        QLabel::paintEvent(event);
    }
};

// Translated where shown, so the words follow the translator installed at start-up.
const char* const migrationSteps[] = {
    QT_TRANSLATE_NOOP(
        "EnvironmentDetailView",
        "1. 统一仓库目录结构为 ~/skills/<group>/<skill_name>/SKILL.md（其中 <group> 可按 claude、codex、lark "
        "等自行分类）。"),
    QT_TRANSLATE_NOOP("EnvironmentDetailView",
                      "2. 若此前已在 ~/.claude/skills、~/.codex/skills 等目录中存在实体 Skill 文件夹，请先将其移动到 "
                      "~/skills/<group>/ 下（注意保留 ~/.codex/skills/.system/），再在 Corvala "
                      "中打开对应智能体开关即可生成软链接。"),
    QT_TRANSLATE_NOOP("EnvironmentDetailView",
                      "3. 若切换开关时提示「实体目录冲突」，说明目标位置仍保留有未迁移的实体文件夹（App "
                      "不会自动删除），请点击「在 Finder 中打开」核对并移走后再启用。"),
    QT_TRANSLATE_NOOP(
        "EnvironmentDetailView",
        "4. 多机同步：可将 ~/skills/ 托管到私有 Git 仓库；在新 Mac 上点击「从 Git 克隆」拉取仓库即可恢复。"),
};

} // namespace

EnvironmentDetailView::EnvironmentDetailView(SkillsStore* store, WindowState* state, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
    , m_state(state) {
    setObjectName(QStringLiteral("environmentDetailView"));
    setWindowTitle(tr("环境说明"));

    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("environmentGuide"));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(20);

    QFont titleFont = Style::font(Style::TextStyle::title2);
    titleFont.setBold(true);
    layout->addWidget(makeText(tr("新机器开箱与环境说明"), QStringLiteral("guideTitle"), titleFont, page));
    QLabel* intro = makeText(tr("Corvala 采用无状态架构：所有启用状态直接由文件系统软链接决定，配置偏好仅保存源"
                                "仓库路径与常用项目路径，可随时在多台 Mac 之间迁移。"),
                             QStringLiteral("guideIntroduction"), Style::font(Style::TextStyle::body), page);
    SecondaryText::apply(intro, palette());
    layout->addWidget(intro);

    layout->addWidget(divider(page));
    m_bootstrapButton =
        new ProminentButton(QIcon::fromTheme(QStringLiteral("folder-new")), tr("创建默认仓库（含示例）"), page);
    m_bootstrapButton->setObjectName(QStringLiteral("bootstrapRepositoryButton"));
    auto* pickRoot = new QPushButton(QIcon::fromTheme(QStringLiteral("folder")), tr("选择已有源目录"), page);
    pickRoot->setObjectName(QStringLiteral("pickRootButton"));
    auto* clone = new QPushButton(QIcon::fromTheme(QStringLiteral("go-down")), tr("从 Git 克隆"), page);
    clone->setObjectName(QStringLiteral("cloneRepositoryButton"));
    auto* quickStart = new QVBoxLayout;
    quickStart->setSpacing(10);
    quickStart->addWidget(
        makeText(tr("快速初始化"), QStringLiteral("quickStartHeading"), Style::font(Style::TextStyle::headline), page));
    auto* buttons = new WrappingButtonRow(page);
    buttons->setObjectName(QStringLiteral("quickStartButtons"));
    buttons->addWidget(m_bootstrapButton);
    buttons->addWidget(pickRoot);
    buttons->addWidget(clone);
    quickStart->addWidget(buttons);
    layout->addLayout(quickStart);

    layout->addWidget(divider(page));
    auto* migration = new QVBoxLayout;
    migration->setSpacing(8);
    QLabel* migrationHeading = makeText(tr("旧 Skill 手工归档与多机迁移操作说明"), QStringLiteral("migrationHeading"),
                                        Style::font(Style::TextStyle::headline), page);
    SecondaryText::apply(migrationHeading, palette());
    migration->addWidget(migrationHeading);
    for (qsizetype i = 0; i < qsizetype(std::size(migrationSteps)); ++i) {
        QLabel* step = makeText(tr(migrationSteps[i]), QStringLiteral("migrationStep%1").arg(i + 1),
                                Style::font(Style::TextStyle::callout), page);
        step->setTextInteractionFlags(Qt::TextSelectableByMouse);
        SecondaryText::apply(step, palette());
        migration->addWidget(step);
    }
    auto* moveButtons = new WrappingButtonRow(page);
    moveButtons->setObjectName(QStringLiteral("moveButtons"));
    auto* moveIn = new QPushButton(tr("收编"), page);
    moveIn->setObjectName(QStringLiteral("moveInButton"));
    auto* restore = new QPushButton(tr("在这台电脑上恢复"), page);
    restore->setObjectName(QStringLiteral("restoreButton"));
    moveButtons->addWidget(moveIn);
    moveButtons->addWidget(restore);
    migration->addWidget(moveButtons);
    connect(moveIn, &QPushButton::clicked, this,
            [this] { (new MoveInDialog(m_store, MoveInDialog::Mode::moveIn, this))->open(); });
    connect(restore, &QPushButton::clicked, this,
            [this] { (new MoveInDialog(m_store, MoveInDialog::Mode::restore, this))->open(); });
    layout->addLayout(migration);

    layout->addWidget(divider(page));
    m_copyButton = new ProminentButton(QString(), page);
    m_copyButton->setObjectName(QStringLiteral("copyPromptButton"));
    m_copyButton->setFont(Style::font(Style::TextStyle::footnote));
    auto* promptHeading = new QHBoxLayout;
    promptHeading->addWidget(makeText(tr("借助 AI Agent 自动归档（推荐 Prompt）"), QStringLiteral("promptHeading"),
                                      Style::font(Style::TextStyle::headline), page),
                             1);
    promptHeading->addWidget(m_copyButton, 0, Qt::AlignVCenter);
    QLabel* promptCaption = makeText(tr("可将下方 Prompt 直接发送给 Claude Code / Codex / "
                                        "Antigravity，让智能体安全完成扫描、分类归档与软链接替换："),
                                     QStringLiteral("promptCaption"), Style::font(Style::TextStyle::caption), page);
    SecondaryText::apply(promptCaption, palette());
    m_prompt = new PromptLabel(page);
    m_prompt->setObjectName(QStringLiteral("archivePrompt"));
    auto* promptBlock = new QVBoxLayout;
    promptBlock->setSpacing(10);
    promptBlock->addLayout(promptHeading);
    promptBlock->addWidget(promptCaption);
    promptBlock->addWidget(m_prompt);
    layout->addLayout(promptBlock);
    layout->addStretch(1);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("environmentGuideScrollArea"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // Sideways only when the narrowest the page can be is still wider than the column.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setWidget(page);
    m_guide = scroll;
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);

    connect(m_bootstrapButton, &QPushButton::clicked, store,
            [store] { ErrorAlert::of(*store).report(store->environmentActions().bootstrapDefaultRepository()); });
    connect(pickRoot, &QPushButton::clicked, store,
            [store] { ErrorAlert::of(*store).report(store->environmentActions().pickSkillsRootDirectory()); });
    connect(clone, &QPushButton::clicked, state, [state] { state->setIsShowingCloneDialog(true); });
    connect(m_copyButton, &QPushButton::clicked, this, &EnvironmentDetailView::copyPrompt);
    for (auto signal : {&SkillsStore::skillsRootExistsChanged, &SkillsStore::skillsRootURLChanged,
                        &SkillsStore::allAgentTargetsChanged, &SkillsStore::reloaded})
        connect(store, signal, this, &EnvironmentDetailView::refresh);
    connect(state, &WindowState::selectedAgentIDChanged, this, &EnvironmentDetailView::showAgentPage);
    connect(store, &SkillsStore::agentTargetsChanged, this, &EnvironmentDetailView::showAgentPage);
    setCopiedPrompt(false);
    refresh();
    showAgentPage();
}

// The selected agent's page in place of the guide; the guide again when none (or one no longer shown) is selected.
void EnvironmentDetailView::showAgentPage() {
    const std::optional<QString>& id = m_state->selectedAgentID();
    const QList<AgentTarget>& shown = m_store->agentTargets();
    const auto agent = std::find_if(shown.cbegin(), shown.cend(),
                                    [&](const AgentTarget& target) { return id && target.id == *id; });
    if (m_agentPage && (agent == shown.cend() || m_agentPage->property("agentID").toString() != agent->id)) {
        m_agentPage->hide();
        m_agentPage->deleteLater();
        m_agentPage = nullptr;
    }
    if (agent != shown.cend() && !m_agentPage) {
        m_agentPage = new AgentDetailView(m_store, m_state, *agent, this);
        m_agentPage->setProperty("agentID", agent->id);
        layout()->addWidget(m_agentPage);
    }
    m_guide->setVisible(!m_agentPage);
    if (m_agentPage)
        m_agentPage->show();
}

void EnvironmentDetailView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        SecondaryText::refresh(this);
}

void EnvironmentDetailView::refresh() {
    m_bootstrapButton->setEnabled(!m_store->skillsRootExists());
    m_prompt->setText(archivePromptText(m_store->skillsRootURL(), m_store->allAgentTargets()));
}

// Each copy schedules its own reset; an earlier one still ends the copied state at its time.
void EnvironmentDetailView::copyPrompt() {
    QClipboard* clipboard = QApplication::clipboard();
    clipboard->clear();
    clipboard->setText(archivePromptText(m_store->skillsRootURL(), m_store->allAgentTargets()));
    setCopiedPrompt(true);
    QTimer::singleShot(copiedStateDuration, this, [this] { setCopiedPrompt(false); });
}

void EnvironmentDetailView::setCopiedPrompt(bool copied) {
    m_copiedPrompt = copied;
    m_copyButton->setText(copied ? tr("已复制 Prompt") : tr("复制 Prompt"));
    m_copyButton->setIcon(
        QIcon::fromTheme(copied ? QStringLiteral("object-select-symbolic") : QStringLiteral("edit-copy")));
}
