#include "window/skills/SkillSourceSection.h"
#include "window/shell/WindowState.h"

#include "store/SkillsStore.h"
#include "store/SourceModel.h"
#include "window/shared/ErrorAlert.h"
#include "window/shared/Style.h"

#include <QApplication>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSyntaxHighlighter>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QString shortCommit(const QString& commit) {
    return commit.left(7);
}

QLabel* textLine(const QString& objectName, const QString& text, QWidget* parent, bool secondary = false) {
    QLabel* label = Style::plainLabel(objectName, Style::font(Style::TextStyle::body), parent);
    label->setText(text);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    if (secondary) {
        QPalette colours = label->palette();
        colours.setColor(QPalette::WindowText, Style::secondary(colours));
        label->setPalette(colours);
    }
    return label;
}

// "修改 SKILL.md  +2 −1", "新增 tools/run.sh  +1", "删除 logo.png  二进制".
QString changeLine(const SkillFileChange& change) {
    QString line =
        change.kind == SkillFileChange::Kind::added     ? QCoreApplication::translate("SkillSourceSection", "新增 ")
        : change.kind == SkillFileChange::Kind::removed ? QCoreApplication::translate("SkillSourceSection", "删除 ")
                                                        : QCoreApplication::translate("SkillSourceSection", "修改 ");
    line += change.path;
    if (!change.isText)
        return line + QCoreApplication::translate("SkillSourceSection", "  二进制");
    if (change.addedLines > 0)
        line += QStringLiteral("  +") + QString::number(change.addedLines);
    if (change.removedLines > 0)
        line += QStringLiteral("  −") + QString::number(change.removedLines);
    return line;
}

// Added lines green, removed ones red, hunk headers dimmed, as a terminal shows a diff.
class DiffHighlighter final : public QSyntaxHighlighter {
public:
    using QSyntaxHighlighter::QSyntaxHighlighter;

protected:
    void highlightBlock(const QString& text) override {
        const QPalette palette = qApp->palette();
        QColor colour;
        if (text.startsWith(QLatin1String("+++")) || text.startsWith(QLatin1String("---")))
            colour = palette.color(QPalette::Text);
        else if (text.startsWith(QLatin1Char('+')))
            colour = Style::green(palette);
        else if (text.startsWith(QLatin1Char('-')))
            colour = Style::red(palette);
        else if (text.startsWith(QLatin1Char('@')))
            colour = Style::secondary(palette);
        if (colour.isValid())
            setFormat(0, int(text.size()), colour);
    }
};

// The changed lines of every text file of an update, or none when no file has any to show.
QWidget* diffView(const QList<SkillFileChange>& changes, QWidget* parent) {
    QString text;
    for (const SkillFileChange& change : changes) {
        if (!change.isText)
            continue;
        text += (change.kind == SkillFileChange::Kind::added ? QStringLiteral("--- /dev/null")
                                                             : QStringLiteral("--- a/") + change.path) +
                QLatin1Char('\n');
        text += (change.kind == SkillFileChange::Kind::removed ? QStringLiteral("+++ /dev/null")
                                                               : QStringLiteral("+++ b/") + change.path) +
                QLatin1Char('\n');
        text += change.diff.isEmpty()
                    ? QCoreApplication::translate("SkillSourceSection", "（变更太多，未逐行列出）\n")
                    : change.diff;
    }
    if (text.isEmpty())
        return nullptr;
    auto* view = new QPlainTextEdit(parent);
    view->setObjectName(QStringLiteral("sourceDiff"));
    view->setReadOnly(true);
    view->setLineWrapMode(QPlainTextEdit::NoWrap);
    view->setFont(Style::monospacedFont(Style::TextStyle::caption));
    view->setPlainText(text.chopped(text.endsWith(QLatin1Char('\n')) ? 1 : 0));
    new DiffHighlighter(view->document());
    const int lines = std::min(int(text.count(QLatin1Char('\n'))), 18) + 1;
    view->setFixedHeight(QFontMetrics(view->font()).lineSpacing() * lines + 2 * view->frameWidth() + 8);
    return view;
}

} // namespace

SkillSourceSection::SkillSourceSection(SkillsStore* store, WindowState* state, QString folder, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
    , m_state(state)
    , m_folder(std::move(folder)) {
    setObjectName(QStringLiteral("sourceSection"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    SourceModel* actions = &SourceModel::of(*store);
    for (const auto signal : {&SourceModel::updateChecksChanged, &SourceModel::recordsChanged})
        connect(actions, signal, this, &SkillSourceSection::rebuild);
    connect(actions, &SourceModel::isCheckingChanged, this, &SkillSourceSection::rebuild);
    const auto rebuildFor = [this](const QString& folder) {
        if (folder == m_folder)
            rebuild();
    };
    connect(actions, &SourceModel::busyChanged, this, rebuildFor);
    connect(actions, &SourceModel::previewChanged, this, rebuildFor);
    rebuild();
}

void SkillSourceSection::rebuild() {
    // Later: the old content may hold the button whose click got us here.
    if (m_content) {
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = new QWidget(this);
    auto* stack = new QVBoxLayout(m_content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    auto* title = new QLabel(tr("来源"), m_content);
    title->setFont(Style::font(Style::TextStyle::headline));
    stack->addWidget(title);
    if (const auto& problem = SourceModel::of(*m_store).recordProblem()) {
        QLabel* label = textLine(QStringLiteral("sourceProblem"), *problem, m_content);
        QPalette colours = label->palette();
        colours.setColor(QPalette::WindowText, Style::red(colours));
        label->setPalette(colours);
        stack->addWidget(label);
    } else if (SourceModel::of(*m_store).record(m_folder)) {
        buildRecorded(stack);
    } else {
        buildUnrecorded(stack);
    }
    layout()->addWidget(m_content);
}

void SkillSourceSection::buildRecorded(QVBoxLayout* stack) {
    SourceModel* actions = &SourceModel::of(*m_store);
    const SkillSourceRecord record = *actions->record(m_folder);
    const bool busy = actions->busyFolders().contains(m_folder);
    stack->addWidget(textLine(QStringLiteral("sourceSummary"),
                              record.source +
                                  (record.path.isEmpty() ? QString() : QStringLiteral(" · ") + record.path) +
                                  tr(" · 提交 ") + shortCommit(record.commit),
                              m_content, true));

    const auto found = SourceModel::of(*m_store).updateChecks().constFind(m_folder);
    const std::optional<SkillUpdateCheck> check =
        found == SourceModel::of(*m_store).updateChecks().cend() ? std::nullopt : std::optional(*found);
    QString state = actions->isChecking() ? tr("正在检查更新…") : tr("尚未检查更新");
    if (check && !actions->isChecking()) {
        state = SkillUpdateCheck::stateText(check->state);
        if (check->state == SkillUpdateCheck::State::updateAvailable)
            state += tr("：") + shortCommit(check->recordedCommit) + QStringLiteral(" → ") +
                     shortCommit(check->remoteCommit);
        else if (check->state == SkillUpdateCheck::State::modifiedLocally && check->upstreamChanged)
            state += tr("，来源也有更新");
        if (!check->reason.isEmpty())
            state += tr("：") + check->reason;
    }
    if (busy)
        state = tr("正在从来源获取…");
    stack->addWidget(textLine(QStringLiteral("sourceState"), state, m_content));

    const auto preview = actions->previews().constFind(m_folder);
    const bool previewed = preview != actions->previews().cend();
    if (previewed) {
        QStringList lines{shortCommit(preview->fromCommit) + QStringLiteral(" → ") + shortCommit(preview->toCommit)};
        if (preview->changes.isEmpty())
            lines.append(tr("文件夹没有变化"));
        for (const SkillFileChange& change : preview->changes)
            lines.append(changeLine(change));
        // Links that lead outside the skill are never copied; say so rather than let them vanish unseen.
        for (const QString& link : preview->skippedLinks)
            lines.append(tr("跳过软链接 ") + link);
        if (preview->modifiedLocally)
            lines.append(tr("本地修改将被丢弃。"));
        stack->addWidget(textLine(QStringLiteral("sourceChanges"), lines.join(QLatin1Char('\n')), m_content));
        if (QWidget* diff = diffView(preview->changes, m_content))
            stack->addWidget(diff);
    }

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    const auto addButton = [&](const QString& objectName, const QString& text, auto slot) {
        auto* button = new QPushButton(text, m_content);
        button->setObjectName(objectName);
        button->setEnabled(!busy);
        connect(button, &QPushButton::clicked, this, slot);
        buttons->addWidget(button);
        return button;
    };
    QPushButton* checkButton = addButton(QStringLiteral("sourceCheckButton"), tr("检查更新"),
                                         [this, actions] { actions->checkForUpdates(ErrorAlert::of(*m_store).answers()); });
    checkButton->setEnabled(!busy && !actions->isChecking());
    const bool modified = check && check->state == SkillUpdateCheck::State::modifiedLocally;
    const bool hasUpdate =
        check && (check->state == SkillUpdateCheck::State::updateAvailable || (modified && check->upstreamChanged));
    if (hasUpdate || previewed) {
        if (!previewed) {
            addButton(QStringLiteral("sourcePreviewButton"), tr("查看变更"), [this, actions] {
                if (const auto skill = m_state->selectedSkill())
                    actions->previewUpdate(*skill, ErrorAlert::of(*m_store).answers());
            });
        }
        const bool force = modified || (previewed && preview->modifiedLocally);
        const QString text = force ? tr("覆盖本地修改") : tr("更新");
        // The first click shows the changes; the folder is replaced on the second, once they are on screen.
        addButton(force ? QStringLiteral("sourceForceButton") : QStringLiteral("sourceUpdateButton"),
                  previewed ? tr("确认") + text : text, [this, actions, previewed, force] {
                      const auto skill = m_state->selectedSkill();
                      if (!skill || skill->id != m_folder)
                          return;
                      if (previewed)
                          actions->update(*skill, force, ErrorAlert::of(*m_store).answers());
                      else
                          actions->previewUpdate(*skill, ErrorAlert::of(*m_store).answers());
                  });
    }
    buttons->addStretch(1);
    stack->addLayout(buttons);
}

void SkillSourceSection::buildUnrecorded(QVBoxLayout* stack) {
    SourceModel* actions = &SourceModel::of(*m_store);
    const bool busy = actions->busyFolders().contains(m_folder);
    stack->addWidget(textLine(QStringLiteral("sourceState"),
                              busy ? tr("正在核对来源…")
                                   : tr("没有来源记录。若它来自技能市场，填写来源仓库（owner/name）即可关联，"
                                        "之后能检查更新；文件夹必须与来源中的一致。"),
                              m_content, true));
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* source = new QLineEdit(m_adoptSource, m_content);
    source->setObjectName(QStringLiteral("adoptSourceField"));
    source->setPlaceholderText(QStringLiteral("owner/name"));
    auto* skillId = new QLineEdit(m_adoptSkillId, m_content);
    skillId->setObjectName(QStringLiteral("adoptSkillIdField"));
    skillId->setPlaceholderText(m_folder.section(QLatin1Char('/'), 1));
    auto* adopt = new QPushButton(tr("关联来源"), m_content);
    adopt->setObjectName(QStringLiteral("adoptButton"));
    const auto refreshEnabled = [adopt, source, busy] {
        adopt->setEnabled(!busy && RegistrySkillItem::isValidSource(source->text().trimmed()));
    };
    refreshEnabled();
    connect(source, &QLineEdit::textChanged, this, [this, refreshEnabled](const QString& text) {
        m_adoptSource = text;
        refreshEnabled();
    });
    connect(skillId, &QLineEdit::textChanged, this, [this](const QString& text) { m_adoptSkillId = text; });
    connect(adopt, &QPushButton::clicked, this, [this, actions] {
        if (const auto skill = m_state->selectedSkill(); skill && skill->id == m_folder)
            actions->adopt(*skill, m_adoptSource, m_adoptSkillId, ErrorAlert::of(*m_store).answers());
    });
    source->setEnabled(!busy);
    skillId->setEnabled(!busy);
    row->addWidget(source, 2);
    row->addWidget(skillId, 1);
    row->addWidget(adopt);
    stack->addLayout(row);
}
