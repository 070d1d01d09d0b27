#include "window/git/GitActionsDetailView.h"

#include "store/GitModel.h"
#include "store/SkillsStore.h"
#include "window/shared/ActivitySpinner.h"
#include "window/shared/ErrorAlert.h"
#include "window/shared/IconLabel.h"
#include "window/shared/ProminentButton.h"
#include "window/shared/SeparatorLine.h"
#include "window/shared/Style.h"
#include "window/shell/WindowState.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

void dim(QWidget* widget) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, Style::secondary(palette));
    widget->setPalette(palette);
}

// A git action's failure goes to the window's alert, also when this screen has been left meanwhile.
void alertOnFailure(SkillsStore* store, const ActionResult<>& result) {
    ErrorAlert::of(*store).report(result);
}

} // namespace

GitActionsDetailView::GitActionsDetailView(SkillsStore* store, WindowState* state, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
    , m_git(&GitModel::of(*store))
    , m_state(state)
    , m_repositoryLine(new QWidget(this))
    , m_branchLabel(new IconLabel(u"vcs-branch"_s, QString(), m_repositoryLine))
    , m_remoteLabel(new IconLabel(QString(), QString(), m_repositoryLine))
    , m_lastCommitLabel(new QLabel(this))
    , m_notRepositoryLabel(new QLabel(tr("尚未初始化 Git 仓库"), this))
    , m_enclosingRepositoryLabel(new QLabel(this))
    , m_commitBlock(new QWidget(this))
    , m_commitMessageField(new QLineEdit(m_commitBlock))
    , m_commitButton(
          new ProminentButton(QIcon::fromTheme(u"emblem-ok-symbolic"_s), tr("全部暂存并 Commit"), m_commitBlock))
    , m_pushButton(new QPushButton(QIcon::fromTheme(u"go-up"_s), tr("Push 到远端"), m_commitBlock))
    , m_busySpinner(new ActivitySpinner(m_commitBlock))
    , m_identityBlock(new QWidget(m_commitBlock))
    , m_identityNameField(new QLineEdit(m_identityBlock))
    , m_identityEmailField(new QLineEdit(m_identityBlock))
    , m_saveIdentityButton(new QPushButton(tr("保存到此仓库"), m_identityBlock))
    , m_pushSettingUpstreamButton(new QPushButton(QIcon::fromTheme(u"go-up"_s), QString(), m_commitBlock)) {
    setWindowTitle(tr("Git 操作"));

    auto* title = new QLabel(tr("~/skills/ 仓库状态"), this);
    title->setObjectName(u"statusTitle"_s);
    QFont titleFont = Style::font(Style::TextStyle::title2);
    titleFont.setBold(true);
    title->setFont(titleFont);

    m_branchLabel->setObjectName(u"branchLabel"_s);
    m_branchLabel->setTextFont(Style::monospacedFont(Style::TextStyle::subheadline));
    m_remoteLabel->setObjectName(u"remoteLabel"_s);
    m_remoteLabel->setTextFont(Style::font(Style::TextStyle::caption));
    m_remoteLabel->setTextColor(Style::secondary(palette()));
    auto* repositoryLine = new QHBoxLayout(m_repositoryLine);
    repositoryLine->setContentsMargins(0, 0, 0, 0);
    repositoryLine->setSpacing(12);
    repositoryLine->addWidget(m_branchLabel);
    repositoryLine->addWidget(m_remoteLabel);
    repositoryLine->addStretch(1);

    m_lastCommitLabel->setObjectName(u"lastCommitLabel"_s);
    m_lastCommitLabel->setFont(Style::monospacedFont(Style::TextStyle::caption));
    m_lastCommitLabel->setTextFormat(Qt::PlainText);
    m_lastCommitLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_lastCommitLabel->setWordWrap(true);
    dim(m_lastCommitLabel);
    m_notRepositoryLabel->setObjectName(u"notRepositoryLabel"_s);
    dim(m_notRepositoryLabel);
    m_enclosingRepositoryLabel->setObjectName(u"enclosingRepositoryLabel"_s);
    m_enclosingRepositoryLabel->setTextFormat(Qt::PlainText);
    m_enclosingRepositoryLabel->setWordWrap(true);
    m_enclosingRepositoryLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_enclosingRepositoryLabel->setFont(Style::font(Style::TextStyle::caption));
    QPalette enclosingPalette = m_enclosingRepositoryLabel->palette();
    enclosingPalette.setColor(QPalette::WindowText, Style::orange(enclosingPalette));
    m_enclosingRepositoryLabel->setPalette(enclosingPalette);

    auto* statusBlock = new QVBoxLayout;
    statusBlock->setSpacing(8);
    statusBlock->addWidget(title);
    statusBlock->addWidget(m_repositoryLine);
    statusBlock->addWidget(m_enclosingRepositoryLabel);
    statusBlock->addWidget(m_lastCommitLabel);
    statusBlock->addWidget(m_notRepositoryLabel);

    auto* divider = new SeparatorLine(this);

    auto* heading = new QLabel(tr("提交与推送"), m_commitBlock);
    heading->setFont(Style::font(Style::TextStyle::headline));
    m_commitMessageField->setObjectName(u"commitMessageField"_s);
    m_commitMessageField->setPlaceholderText(tr("输入 Commit Message（例如：chore: update lark skills）"));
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

    // Git refused to commit without an author: the fix is two values in this repository's configuration.
    auto* identityHint = new QLabel(tr("提交需要 Git 身份。填写后保存到此仓库的配置（user.name / user.email），"
                                       "再重新提交。"),
                                    m_identityBlock);
    identityHint->setWordWrap(true);
    dim(identityHint);
    m_identityBlock->setObjectName(u"identityBlock"_s);
    m_identityNameField->setObjectName(u"identityNameField"_s);
    m_identityNameField->setPlaceholderText(tr("姓名（user.name）"));
    m_identityEmailField->setObjectName(u"identityEmailField"_s);
    m_identityEmailField->setPlaceholderText(tr("邮箱（user.email）"));
    m_saveIdentityButton->setObjectName(u"saveIdentityButton"_s);
    auto* identityFields = new QHBoxLayout;
    identityFields->setSpacing(10);
    identityFields->addWidget(m_identityNameField, 1);
    identityFields->addWidget(m_identityEmailField, 1);
    identityFields->addWidget(m_saveIdentityButton);
    auto* identityLayout = new QVBoxLayout(m_identityBlock);
    identityLayout->setContentsMargins(0, 0, 0, 0);
    identityLayout->setSpacing(8);
    identityLayout->addWidget(identityHint);
    identityLayout->addLayout(identityFields);

    m_pushSettingUpstreamButton->setObjectName(u"pushSettingUpstreamButton"_s);

    auto* commitBlock = new QVBoxLayout(m_commitBlock);
    commitBlock->setContentsMargins(0, 0, 0, 0);
    commitBlock->setSpacing(12);
    commitBlock->addWidget(heading);
    commitBlock->addWidget(m_commitMessageField);
    commitBlock->addLayout(buttons);
    commitBlock->addWidget(m_identityBlock);
    commitBlock->addWidget(m_pushSettingUpstreamButton, 0, Qt::AlignLeft);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(20);
    layout->addLayout(statusBlock);
    layout->addWidget(divider);
    layout->addWidget(m_commitBlock);
    layout->addStretch(1);

    connect(m_commitMessageField, &QLineEdit::textChanged, m_state, &WindowState::setCommitMessage);
    connect(m_commitButton, &QPushButton::clicked, this, [this] {
        // The message is cleared once the commit is made, even when this screen has been left meanwhile.
        m_git->commitAllChanges(m_state->commitMessage(), [store = m_store, state = QPointer<WindowState>(m_state)](
                                                              const ActionResult<>& result) {
            if (result && state)
                state->setCommitMessage(QString());
            alertOnFailure(store, result);
        });
    });
    connect(m_pushButton, &QPushButton::clicked, this, [this] {
        m_git->pushRepository([store = m_store](const ActionResult<>& result) { alertOnFailure(store, result); });
    });
    connect(m_git, &GitModel::statusChanged, this, [this] {
        updateStatus();
        updateActions();
    });
    connect(m_state, &WindowState::commitMessageChanged, this, [this] {
        updateCommitMessage();
        updateActions();
    });
    connect(m_git, &GitModel::isBusyChanged, this, &GitActionsDetailView::updateActions);
    connect(m_saveIdentityButton, &QPushButton::clicked, this, [this] {
        m_git->setGitIdentity(m_identityNameField->text(), m_identityEmailField->text(),
                              [store = m_store](const ActionResult<>& result) { alertOnFailure(store, result); });
    });
    connect(m_identityNameField, &QLineEdit::textChanged, this, &GitActionsDetailView::updateActions);
    connect(m_identityEmailField, &QLineEdit::textChanged, this, &GitActionsDetailView::updateActions);
    connect(m_pushSettingUpstreamButton, &QPushButton::clicked, this, [this] {
        m_git->pushRepositorySettingUpstream(
            [store = m_store](const ActionResult<>& result) { alertOnFailure(store, result); });
    });
    connect(m_git, &GitModel::lastFailureChanged, this, [this] {
        updateRemedies();
        updateActions();
    });
    updateStatus();
    updateCommitMessage();
    updateRemedies();
    updateActions();
}

void GitActionsDetailView::updateStatus() {
    const GitStatusSnapshot& status = m_git->status();
    m_repositoryLine->setVisible(status.isGitRepository);
    m_lastCommitLabel->setVisible(status.isGitRepository && status.lastCommitSummary.has_value());
    m_notRepositoryLabel->setVisible(!status.isGitRepository);
    m_commitBlock->setVisible(status.isGitRepository);

    m_branchLabel->setText(status.branch.value_or(u"HEAD"_s));
    m_remoteLabel->setText(status.hasRemote ? tr("已配置 Remote") : tr("未配置 Remote"));
    m_remoteLabel->setIconName(status.hasRemote ? u"folder-remote"_s : u"corvala-cloud-off"_s);
    m_lastCommitLabel->setText(tr("最近提交：") + status.lastCommitSummary.value_or(QString()));
    // The folder is only a part of someone else's work tree: say whose, and that only this part is committed.
    m_enclosingRepositoryLabel->setVisible(status.isGitRepository && status.enclosingRepository.has_value());
    m_enclosingRepositoryLabel->setText(tr("位于另一个仓库中：") + status.enclosingRepository.value_or(QString()) +
                                        tr("\n只暂存并提交此文件夹内的变更。"));
    updateRemedies();
}

void GitActionsDetailView::updateRemedies() {
    const std::optional<GitCommandError::Kind>& failure = m_git->lastFailure();
    m_identityBlock->setVisible(failure == GitCommandError::Kind::missingIdentity);
    const std::optional<QString>& branch = m_git->status().branch;
    const bool onBranch = branch && !branch->isEmpty() && *branch != u"HEAD"_s;
    m_pushSettingUpstreamButton->setVisible(failure == GitCommandError::Kind::noUpstream && onBranch);
    m_pushSettingUpstreamButton->setText(tr("推送并设置上游 (git push -u origin ") + branch.value_or(QString()) +
                                         u")"_s);
}

void GitActionsDetailView::updateCommitMessage() {
    // Only a change from elsewhere (a commit that emptied it) is written back; the cursor stays where it is
    // while typing.
    if (m_commitMessageField->text() != m_state->commitMessage())
        m_commitMessageField->setText(m_state->commitMessage());
}

void GitActionsDetailView::updateActions() {
    const GitStatusSnapshot& status = m_git->status();
    const bool busy = m_git->isBusy();
    m_commitButton->setEnabled(!busy && !status.changedFiles.isEmpty() &&
                               !m_state->commitMessage().trimmed().isEmpty());
    m_pushButton->setEnabled(!busy && status.hasRemote);
    m_pushSettingUpstreamButton->setEnabled(!busy && status.hasRemote);
    m_saveIdentityButton->setEnabled(!busy && !m_identityNameField->text().trimmed().isEmpty() &&
                                     !m_identityEmailField->text().trimmed().isEmpty());
    m_busySpinner->setVisible(busy);
}
