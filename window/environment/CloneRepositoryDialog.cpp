#include "window/environment/CloneRepositoryDialog.h"

#include "store/GitModel.h"
#include "store/SkillsStore.h"
#include "window/shared/ErrorAlert.h"
#include "window/shared/PathInput.h"
#include "window/shared/ProminentButton.h"
#include "window/shared/Style.h"
#include "window/shell/WindowState.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QLabel* fieldCaption(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont font = Style::font(Style::TextStyle::caption);
    font.setWeight(QFont::Medium);
    label->setFont(font);
    return label;
}

} // namespace

CloneRepositoryDialog::CloneRepositoryDialog(SkillsStore* store, WindowState* state, QWidget* parent)
    : QDialog(parent)
    , m_store(store)
    , m_state(state)
    , m_remoteURL(new QLineEdit(this))
    , m_destinationPath(new QLineEdit(this))
    , m_cloneButton(new ProminentButton(tr("开始克隆"), this)) {
    setWindowTitle(tr("从 Git 仓库克隆 Skills"));
    setFixedWidth(460);

    auto* title = new QLabel(windowTitle(), this);
    title->setObjectName(QStringLiteral("dialogTitle"));
    QFont titleFont = Style::font(Style::TextStyle::title3);
    titleFont.setBold(true);
    title->setFont(titleFont);

    m_remoteURL->setObjectName(QStringLiteral("remoteURLField"));
    m_remoteURL->setPlaceholderText(tr("例如：git@github.com:your-name/my-skills.git"));
    m_destinationPath->setObjectName(QStringLiteral("destinationPathField"));
    m_destinationPath->setPlaceholderText(store->defaultSkillsRootURL());

    auto* cancel = new QPushButton(tr("取消"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setAutoDefault(false);
    m_cloneButton->setObjectName(QStringLiteral("startCloneButton"));
    m_cloneButton->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(m_cloneButton);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(16);
    layout->addWidget(title);
    for (const auto& [caption, edit] :
         {std::pair{tr("Git 仓库地址"), m_remoteURL}, std::pair{tr("本地保存路径"), m_destinationPath}}) {
        auto* block = new QVBoxLayout;
        block->setSpacing(6);
        block->addWidget(fieldCaption(caption, this));
        block->addWidget(edit);
        layout->addLayout(block);
    }
    layout->addLayout(buttons);

    connect(cancel, &QPushButton::clicked, this, [this] { m_state->setIsShowingCloneDialog(false); });
    // Escape or the window's close button end the dialog as well.
    connect(this, &QDialog::finished, state, [state] { state->setIsShowingCloneDialog(false); });
    connect(m_cloneButton, &QPushButton::clicked, this, &CloneRepositoryDialog::startClone);
    connect(m_remoteURL, &QLineEdit::textChanged, this, &CloneRepositoryDialog::updateCloneButton);
    connect(&GitModel::of(*store), &GitModel::isBusyChanged, this, &CloneRepositoryDialog::updateCloneButton);
    // The window state decides when the dialog goes: on cancel and after a clone that worked.
    connect(m_state, &WindowState::isShowingCloneDialogChanged, this, [this] {
        if (!m_state->isShowingCloneDialog() && isVisible())
            reject();
    });
    updateCloneButton();
}

// Filled once, when the dialog first appears, and only if still empty; afterwards the field is the user's.
void CloneRepositoryDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (m_destinationFilled)
        return;
    m_destinationFilled = true;
    if (m_destinationPath->text().isEmpty())
        m_destinationPath->setText(m_store->skillsRootURL());
}

QString CloneRepositoryDialog::destination() const {
    const QString typed = directoryPathFromInput(m_destinationPath->text());
    return typed.isEmpty() ? m_store->defaultSkillsRootURL() : typed;
}

void CloneRepositoryDialog::updateCloneButton() {
    m_cloneButton->setEnabled(!GitModel::of(*m_store).isBusy() && !m_remoteURL->text().trimmed().isEmpty());
}

// The address goes to the store as typed; the git manager trims it before use.
void CloneRepositoryDialog::startClone() {
    m_store->environmentActions().cloneSkillsRepository(
        m_remoteURL->text(), destination(),
        [state = QPointer<WindowState>(m_state),
         report = ErrorAlert::of(*m_store).reporter()](const ActionResult<>& result) {
            if (state && result)
                state->setIsShowingCloneDialog(false);
            report(result);
        });
}
