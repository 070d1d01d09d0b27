#include "window/shell/MainSplitView.h"

#include "store/SkillsStore.h"
#include "window/environment/CloneRepositoryDialog.h"
#include "window/environment/EnvironmentDetailView.h"
#include "window/environment/EnvironmentListView.h"
#include "window/git/GitActionsDetailView.h"
#include "window/git/GitChangesListView.h"
#include "window/plugins/PluginDetailView.h"
#include "window/plugins/PluginsListView.h"
#include "window/registry/SkillRegistryDetailView.h"
#include "window/registry/SkillRegistryListView.h"
#include "window/shared/ErrorAlert.h"
#include "window/shared/Style.h"
#include "window/shell/SidebarView.h"
#include "window/shell/WindowState.h"
#include "window/skills/SkillDetailView.h"
#include "window/skills/SkillListView.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QTextEdit>
#include <QVBoxLayout>

#include <numeric>

namespace {

QWidget* makeColumnHost(const QString& objectName, QWidget* parent) {
    auto* host = new QWidget(parent);
    host->setObjectName(objectName);
    // The content columns sit on the base colour, apart from the sidebar's window colour.
    host->setAutoFillBackground(true);
    host->setBackgroundRole(QPalette::Base);
    auto* layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return host;
}

} // namespace

MainSplitView::MainSplitView(SkillsStore* store, WindowState* state, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
    , m_state(state)
    , m_splitter(new QSplitter(Qt::Horizontal, this))
    , m_sidebar(new SidebarView(store, state, m_splitter))
    , m_middleHost(makeColumnHost(QStringLiteral("middleColumn"), m_splitter))
    , m_detailHost(makeColumnHost(QStringLiteral("detailColumn"), m_splitter)) {
    setObjectName(QStringLiteral("mainSplitView"));
    m_splitter->setObjectName(QStringLiteral("mainSplitter"));
    m_splitter->setChildrenCollapsible(false);
    m_splitter->setHandleWidth(1);
    // Thin rules between the columns.
    for (int index = 1; index < m_splitter->count(); ++index) {
        QSplitterHandle* handle = m_splitter->handle(index);
        QPalette palette = handle->palette();
        palette.setColor(QPalette::Window, Style::separator(palette));
        handle->setPalette(palette);
        handle->setAutoFillBackground(true);
    }
    m_sidebar->setMinimumWidth(sidebarMinimumWidth);
    m_sidebar->setMaximumWidth(sidebarMaximumWidth);
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 0);
    m_splitter->setStretchFactor(2, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_splitter);

    rebuildColumns();
    connect(m_state, &WindowState::selectedSidebarItemChanged, this, &MainSplitView::rebuildColumns);
    connect(&ErrorAlert::of(*store), &ErrorAlert::messageChanged, this, &MainSplitView::showErrorAlertIfNeeded);
    connect(m_state, &WindowState::isShowingCloneDialogChanged, this, &MainSplitView::showCloneDialogIfNeeded);
}

// The one place that decides what the two columns show.
MainSplitView::Columns MainSplitView::makeColumns(const std::optional<SidebarSelection>& selection) {
    using Kind = SidebarSelection::Kind;
    switch (selection ? selection->kind : Kind::all) {
    case Kind::registry:
        return {new SkillRegistryListView(m_store, m_state), new SkillRegistryDetailView(m_store, m_state), 300, 380,
                520};
    case Kind::plugins:
        return {new PluginsListView(m_store, m_state), new PluginDetailView(m_store, m_state), 280, 340, 460};
    case Kind::gitStatus:
        return {new GitChangesListView(m_store), new GitActionsDetailView(m_store, m_state), 280, 340, 460};
    case Kind::environment:
        return {new EnvironmentListView(m_store), new EnvironmentDetailView(m_store, m_state), 300, 360, 480};
    case Kind::all:
    case Kind::group:
    case Kind::project:
        break;
    }
    return {new SkillListView(m_store, m_state), new SkillDetailView(m_store, m_state), 280, 340, 460};
}

// Every switch builds both columns anew, so a screen's own state (search delay, raw-text toggle, open dialogs)
// never leaks into the next selection.
void MainSplitView::rebuildColumns() {
    const Columns columns = makeColumns(m_state->selectedSidebarItem());
    // The old screens may be the very sender of this change (a button that jumps elsewhere): let them finish.
    for (QWidget* old : {m_middle, m_detail}) {
        if (old) {
            old->hide();
            old->setParent(nullptr);
            old->deleteLater();
        }
    }
    m_middle = columns.middle;
    m_detail = columns.detail;
    m_middleHost->layout()->addWidget(m_middle);
    m_detailHost->layout()->addWidget(m_detail);
    // Widgets added to a window that is already shown stay hidden until told otherwise.
    m_middle->show();
    m_detail->show();
    m_middleHost->setMinimumWidth(columns.minimumWidth);
    m_middleHost->setMaximumWidth(columns.maximumWidth);

    m_middleIdealWidth = columns.idealWidth;
    const int middleWidth = m_splitter->sizes().value(1);
    if (m_columnsSized && (middleWidth < columns.minimumWidth || middleWidth > columns.maximumWidth))
        applyIdealWidths(false);
}

// The sidebar keeps the width the user gave it; the middle column takes its screen's ideal width and the detail
// column the rest.
void MainSplitView::applyIdealWidths(bool includingSidebar) {
    QList<int> sizes = m_splitter->sizes();
    const int total = std::max(std::accumulate(sizes.cbegin(), sizes.cend(), 0), m_splitter->width());
    const int sidebar = includingSidebar ? sidebarIdealWidth : sizes.value(0);
    m_splitter->setSizes({sidebar, m_middleIdealWidth, std::max(0, total - sidebar - m_middleIdealWidth)});
}

void MainSplitView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!m_columnsSized) {
        m_columnsSized = true;
        applyIdealWidths(true);
    }
    // Both may have been asked for while the window was closed (a failure from the tray menu).
    showErrorAlertIfNeeded();
    showCloneDialogIfNeeded();
}

void MainSplitView::showErrorAlertIfNeeded() {
    const std::optional<QString>& message = ErrorAlert::of(*m_store).message();
    if (!message) {
        if (m_errorAlert)
            m_errorAlert->close();
        return;
    }
    if (!isVisible())
        return;
    if (!m_errorAlert) {
        auto* alert = new QMessageBox(this);
        alert->setObjectName(QStringLiteral("errorAlert"));
        alert->setAttribute(Qt::WA_DeleteOnClose);
        alert->setIcon(QMessageBox::Warning);
        alert->setWindowTitle(tr("操作提示"));
        QPushButton* ok = alert->addButton(tr("确定"), QMessageBox::RejectRole);
        ok->setObjectName(QStringLiteral("errorAlertOkButton"));
        alert->setDefaultButton(ok);
        alert->setEscapeButton(ok);
        // However the alert goes away, the message has been seen.
        connect(alert, &QDialog::finished, m_store, [store = m_store] { ErrorAlert::of(*store).dismiss(); });
        m_errorAlert = alert;
        setAlertMessage(alert, *message);
        alert->open();
        openAlertDetails(alert);
        return;
    }
    // A newer failure replaces the text of the open alert.
    setAlertMessage(m_errorAlert, *message);
}

// The first line leads (a batch's "12 个成功，3 个失败"); the lines after it go into the details, open and
// scrolling, so a long list of failures cannot grow the alert past the screen.
void MainSplitView::setAlertMessage(QMessageBox* alert, const QString& message) {
    const qsizetype lineEnd = message.indexOf(QLatin1Char('\n'));
    alert->setText(lineEnd < 0 ? message : message.left(lineEnd));
    const QString details = lineEnd < 0 ? QString() : message.mid(lineEnd + 1);
    if (details == alert->detailedText())
        return;
    alert->setDetailedText(details);
    openAlertDetails(alert);
}

// The box's own "Show Details…" button joins the buttons only once the box is shown; until then there is nothing
// to open, and the call after `open()` does it.
void MainSplitView::openAlertDetails(QMessageBox* alert) {
    auto* box = alert->findChild<QDialogButtonBox*>();
    auto* detailsText = alert->findChild<QTextEdit*>();
    if (alert->detailedText().isEmpty() || !box || !detailsText || detailsText->isVisibleTo(alert))
        return;
    for (QAbstractButton* button : box->buttons()) {
        if (box->buttonRole(button) == QDialogButtonBox::ActionRole) {
            button->click();
            return;
        }
    }
}

void MainSplitView::showCloneDialogIfNeeded() {
    if (!m_state->isShowingCloneDialog()) {
        if (m_cloneDialog)
            m_cloneDialog->close();
        return;
    }
    if (!isVisible() || m_cloneDialog)
        return;
    QDialog* dialog = makeCloneDialog();
    dialog->setObjectName(QStringLiteral("cloneDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::finished, m_state, [state = m_state] { state->setIsShowingCloneDialog(false); });
    m_cloneDialog = dialog;
    dialog->open();
}

QDialog* MainSplitView::makeCloneDialog() {
    return new CloneRepositoryDialog(m_store, m_state, this);
}
