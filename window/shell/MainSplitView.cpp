#include "window/shell/MainSplitView.h"

#include "store/SkillsStore.h"
#include "store/SourceModel.h"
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
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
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
    // The list's width is worked out again on every resize (applyIdealWidths); between those, the detail takes up
    // the change.
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 0);
    m_splitter->setStretchFactor(2, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_splitter);

    rebuildColumns();
    connect(m_state, &WindowState::selectedSidebarItemChanged, this, &MainSplitView::rebuildColumns);
    connect(&ErrorAlert::of(*store), &ErrorAlert::messageChanged, this, &MainSplitView::showErrorAlertIfNeeded);
    // An unreadable source record file is said when it is found and again only when what is wrong changes.
    SourceModel& sources = SourceModel::of(*store);
    connect(&sources, &SourceModel::recordProblemChanged, this, [store](const std::optional<QString>& problem) {
        if (problem)
            ErrorAlert::of(*store).report(*problem);
    });
    if (const auto& problem = sources.recordProblem())
        ErrorAlert::of(*store).report(*problem);
    connect(m_state, &WindowState::isShowingCloneDialogChanged, this, &MainSplitView::showCloneDialogIfNeeded);
    // Only a drag by the user: the widths set here while switching screens are not choices to remember.
    connect(m_splitter, &QSplitter::splitterMoved, this, &MainSplitView::rememberColumnWidths);
}

// The one place that decides what the two columns show.
MainSplitView::Columns MainSplitView::makeColumns(const std::optional<SidebarSelection>& selection) {
    using Kind = SidebarSelection::Kind;
    switch (selection ? selection->kind : Kind::all) {
    case Kind::registry:
        return {QStringLiteral("registry"), new SkillRegistryListView(m_store, m_state),
                new SkillRegistryDetailView(m_store, m_state), 300, 380, 520};
    case Kind::plugins:
        return {QStringLiteral("plugins"), new PluginsListView(m_store, m_state),
                new PluginDetailView(m_store, m_state), 280, 340, 460};
    case Kind::gitStatus:
        return {QStringLiteral("git"), new GitChangesListView(m_store), new GitActionsDetailView(m_store, m_state),
                280, 340, 460};
    case Kind::environment:
        return {QStringLiteral("environment"), new EnvironmentListView(m_store, m_state),
                new EnvironmentDetailView(m_store, m_state), 300, 360, 480};
    case Kind::all:
    case Kind::group:
    case Kind::project:
        break;
    }
    return {QStringLiteral("skills"), new SkillListView(m_store, m_state), new SkillDetailView(m_store, m_state), 280,
            340, 460};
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

    m_columnsKey = columns.key;
    m_middleIdealWidth = columns.idealWidth;
    m_middleMinimumWidth = columns.minimumWidth;
    m_middleMaximumWidth = columns.maximumWidth;
    const int middleWidth = m_splitter->sizes().value(1);
    if (m_columnsSized && (middleWidth < columns.minimumWidth || middleWidth > columns.maximumWidth ||
                           rememberedWidth(m_columnsKey, columns.minimumWidth, columns.maximumWidth) > 0))
        applyIdealWidths(false);
}

// The sidebar keeps the width the user gave it (this run or the last); the list takes the width the user gave this
// screen's list, else its share of the window, and the detail column the rest.
void MainSplitView::applyIdealWidths(bool includingSidebar) {
    // The room the columns share: the splitter's width less the handles (sizes that do not add up to the room are
    // scaled by the splitter, and the list would be off by one), or before its first layout what it hands out now.
    QList<int> sizes = m_splitter->sizes();
    int total = m_splitter->width() - (m_splitter->count() - 1) * m_splitter->handleWidth();
    if (total <= 0)
        total = std::accumulate(sizes.cbegin(), sizes.cend(), 0);
    int sidebar = sizes.value(0);
    if (includingSidebar) {
        const int remembered = rememberedWidth(QStringLiteral("sidebar"), sidebarMinimumWidth, sidebarMaximumWidth);
        sidebar = remembered > 0 ? remembered : sidebarIdealWidth;
    }
    int middle = rememberedWidth(m_columnsKey, m_middleMinimumWidth, m_middleMaximumWidth);
    if (middle == 0) {
        const int share = static_cast<int>((total - sidebar) * listShare);
        middle = std::clamp(share, m_middleIdealWidth, std::max(m_middleIdealWidth, m_middleMaximumWidth));
    }
    m_splitter->setSizes({sidebar, middle, std::max(0, total - sidebar - middle)});
}

// A drag reports every step: the widths are kept here and written with the window's layout when it hides.
void MainSplitView::rememberColumnWidths() {
    const QList<int> sizes = m_splitter->sizes();
    m_rememberedWidths.insert(QStringLiteral("sidebar"), sizes.value(0));
    m_rememberedWidths.insert(m_columnsKey, sizes.value(1));
}

QHash<QString, QVariant> MainSplitView::columnWidthsToSave() const {
    QHash<QString, QVariant> values;
    for (auto it = m_rememberedWidths.cbegin(); it != m_rememberedWidths.cend(); ++it) {
        if (it.value() > 0)
            values.insert(QStringLiteral("columns/") + it.key(), it.value());
    }
    return values;
}

// 0 when nothing was remembered or the remembered width no longer fits the column's bounds. The preferences are
// read once per column; a resize asks on every step.
int MainSplitView::rememberedWidth(const QString& key, int minimum, int maximum) const {
    auto found = m_rememberedWidths.constFind(key);
    if (found == m_rememberedWidths.cend()) {
        bool ok = false;
        const int stored = m_store->settingsStore()->windowValue(QStringLiteral("columns/") + key).toInt(&ok);
        found = m_rememberedWidths.insert(key, ok ? stored : 0);
    }
    const int width = found.value();
    return width >= minimum && width <= maximum ? width : 0;
}

// A wider or narrower window gives the list its share again, unless the user dragged this screen's list to a width.
void MainSplitView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_columnsSized)
        applyIdealWidths(false);
}

void MainSplitView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!m_columnsSized) {
        m_columnsSized = true;
        applyIdealWidths(true);
        // A window resized while hidden may lay the splitter out only now: the list's share once more after that.
        QTimer::singleShot(0, this, [this] { applyIdealWidths(false); });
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
