/*
 * Shows the state of a git repository and offers commit and push, with the store as the single
 * source of truth. Edits and clicks go straight to the store's slots; its change signals come back
 * to the three update methods, which read the store again and adjust the widgets. No git state is
 * cached here, so each update method can be run at any time and in any order.
 */
#include "GitActionsDetailView.h"

#include "ActivitySpinner.h"
#include "IconLabel.h"
#include "ProminentButton.h"
#include "SeparatorLine.h"
#include "SkillsStore.h"
#include "Style.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Changes only the text colour and keeps the rest of the widget's palette. The secondary colour is
// worked out from that same palette before it is altered.
void dim(QWidget* widget) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, Style::secondary(palette));
    widget->setPalette(palette);
}

} // namespace

// The store is not owned and must not be null, since the constructor already connects to it and
// reads it. Members are initialised in the order the header declares them, so m_repositoryLine and
// m_commitBlock have to stay declared ahead of the widgets that take them as parent.
GitActionsDetailView::GitActionsDetailView(SkillsStore* store, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
    , m_repositoryLine(new QWidget(this))
    , m_branchLabel(new IconLabel(u"vcs-branch"_s, QString(), m_repositoryLine))
    , m_remoteLabel(new IconLabel(QString(), QString(), m_repositoryLine))
    , m_lastCommitLabel(new QLabel(this))
    , m_notRepositoryLabel(new QLabel(u"尚未初始化 Git 仓库"_s, this))
    , m_commitBlock(new QWidget(this))
    , m_commitMessageField(new QLineEdit(m_commitBlock))
    , m_commitButton(
          new ProminentButton(QIcon::fromTheme(u"emblem-ok-symbolic"_s), u"全部暂存并 Commit"_s, m_commitBlock))
    , m_pushButton(new QPushButton(QIcon::fromTheme(u"go-up"_s), u"Push 到远端"_s, m_commitBlock))
    , m_busySpinner(new ActivitySpinner(m_commitBlock)) {
    setWindowTitle(u"Git 操作"_s);

    auto* title = new QLabel(u"~/skills/ 仓库状态"_s, this);
    title->setObjectName(u"statusTitle"_s);
    QFont titleFont = Style::font(Style::TextStyle::title2);
    titleFont.setBold(true);
    title->setFont(titleFont);

    m_branchLabel->setObjectName(u"branchLabel"_s);
    m_branchLabel->setTextFont(Style::monospacedFont(Style::TextStyle::subheadline));
    m_remoteLabel->setObjectName(u"remoteLabel"_s);
    m_remoteLabel->setTextFont(Style::font(Style::TextStyle::caption));
    m_remoteLabel->setTextColor(Style::secondary(palette()));
    // Branch and remote sit in a widget of their own, not a bare layout, so that updateStatus()
    // can hide both with one call.
    auto* repositoryLine = new QHBoxLayout(m_repositoryLine);
    repositoryLine->setContentsMargins(0, 0, 0, 0);
    repositoryLine->setSpacing(12);
    repositoryLine->addWidget(m_branchLabel);
    repositoryLine->addWidget(m_remoteLabel);
    repositoryLine->addStretch(1);

    m_lastCommitLabel->setObjectName(u"lastCommitLabel"_s);
    m_lastCommitLabel->setFont(Style::monospacedFont(Style::TextStyle::caption));
    // The commit summary is arbitrary text, so it must not be interpreted as markup: a summary
    // such as "<b>fix</b>" is shown literally.
    m_lastCommitLabel->setTextFormat(Qt::PlainText);
    m_lastCommitLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_lastCommitLabel->setWordWrap(true);
    dim(m_lastCommitLabel);
    m_notRepositoryLabel->setObjectName(u"notRepositoryLabel"_s);
    dim(m_notRepositoryLabel);

    auto* statusBlock = new QVBoxLayout;
    statusBlock->setSpacing(8);
    statusBlock->addWidget(title);
    statusBlock->addWidget(m_repositoryLine);
    statusBlock->addWidget(m_lastCommitLabel);
    statusBlock->addWidget(m_notRepositoryLabel);

    auto* divider = new SeparatorLine(this);

    auto* heading = new QLabel(u"提交与推送"_s, m_commitBlock);
    heading->setFont(Style::font(Style::TextStyle::headline));
    m_commitMessageField->setObjectName(u"commitMessageField"_s);
    m_commitMessageField->setPlaceholderText(u"输入 Commit Message（例如：chore: update lark skills）"_s);
    m_commitMessageField->setClearButtonEnabled(true);
    m_commitButton->setObjectName(u"commitButton"_s);
    m_pushButton->setObjectName(u"pushButton"_s);
    m_busySpinner->setObjectName(u"gitBusySpinner"_s);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addWidget(m_commitButton);
    buttons->addWidget(m_pushButton);
    buttons->addWidget(m_busySpinner);
    buttons->addStretch(1);

    auto* commitBlock = new QVBoxLayout(m_commitBlock);
    // The outer layout already insets everything by 24; margins here would indent this block
    // against the status lines above it.
    commitBlock->setContentsMargins(0, 0, 0, 0);
    commitBlock->setSpacing(12);
    commitBlock->addWidget(heading);
    commitBlock->addWidget(m_commitMessageField);
    commitBlock->addLayout(buttons);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(20);
    layout->addLayout(statusBlock);
    layout->addWidget(divider);
    layout->addWidget(m_commitBlock);
    layout->addStretch(1);

    // Typing sends the text to the store, whose commitMessageChanged leads back to
    // updateCommitMessage(). By then both texts are equal, so nothing is written and the round
    // trip ends there.
    connect(m_commitMessageField, &QLineEdit::textChanged, m_store, &SkillsStore::setCommitMessage);
    connect(m_commitButton, &QPushButton::clicked, m_store, &SkillsStore::commitAllChanges);
    connect(m_pushButton, &QPushButton::clicked, m_store, &SkillsStore::pushRepository);
    // The actions are refreshed too, because the changed files decide whether commit is enabled
    // and the remote decides whether push is.
    connect(m_store, &SkillsStore::gitStatusChanged, this, [this] {
        updateStatus();
        updateActions();
    });
    connect(m_store, &SkillsStore::commitMessageChanged, this, [this] {
        updateCommitMessage();
        updateActions();
    });
    // Being busy affects only the buttons and the spinner, so the labels are left alone.
    connect(m_store, &SkillsStore::isGitBusyChanged, this, &GitActionsDetailView::updateActions);
    // The signals report later changes only, so the present state of the store has to be read once
    // here.
    updateStatus();
    updateCommitMessage();
    updateActions();
}

void GitActionsDetailView::updateStatus() {
    const GitStatusSnapshot& status = m_store->gitStatus();
    m_repositoryLine->setVisible(status.isGitRepository);
    // A repository may have no last commit to show, for example just after it was initialised; the
    // branch line then appears without this one.
    m_lastCommitLabel->setVisible(status.isGitRepository && status.lastCommitSummary.has_value());
    m_notRepositoryLabel->setVisible(!status.isGitRepository);
    // Hides the heading, message field, buttons and spinner together, as they are all children of
    // this block.
    m_commitBlock->setVisible(status.isGitRepository);

    // The texts below are set even when their labels are hidden, so missing values need a
    // fallback; without a branch name the label reads "HEAD".
    m_branchLabel->setText(status.branch.value_or(u"HEAD"_s));
    m_remoteLabel->setText(status.hasRemote ? u"已配置 Remote"_s : u"未配置 Remote"_s);
    m_remoteLabel->setIconName(status.hasRemote ? u"folder-remote"_s : u"corvala-cloud-off"_s);
    m_lastCommitLabel->setText(u"最近提交："_s + status.lastCommitSummary.value_or(QString()));
}

void GitActionsDetailView::updateCommitMessage() {
    // Only a change from elsewhere (a commit that emptied it) is written back; the cursor stays where it is
    // while typing.
    if (m_commitMessageField->text() != m_store->commitMessage())
        m_commitMessageField->setText(m_store->commitMessage());
}

void GitActionsDetailView::updateActions() {
    const GitStatusSnapshot& status = m_store->gitStatus();
    const bool busy = m_store->isGitBusy();
    // Commit needs an idle store, at least one changed file and a message that is more than
    // whitespace. With two changed files, "fix" enables the button while "   " trims to nothing
    // and leaves it disabled.
    m_commitButton->setEnabled(!busy && !status.changedFiles.isEmpty() &&
                               !m_store->commitMessage().trimmed().isEmpty());
    // Push depends on neither the message nor the changed files, so earlier commits can be pushed
    // from a clean working tree.
    m_pushButton->setEnabled(!busy && status.hasRemote);
    m_busySpinner->setVisible(busy);
}
