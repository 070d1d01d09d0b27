#include "window/skills/SkillDetailView.h"
#include "window/shell/WindowState.h"

#include "core/fs/Paths.h"
#include "store/SkillsStore.h"
#include "window/markdown/MarkdownPreviewView.h"
#include "window/shared/AgentBudgetCache.h"
#include "window/shared/CapsuleLabel.h"
#include "window/shared/ElidedPathLabel.h"
#include "window/shared/EmptyStatePanel.h"
#include "window/shared/ErrorAlert.h"
#include "window/shared/HorizontalScrollArea.h"
#include "window/shared/IconLabel.h"
#include "window/shared/SeparatorLine.h"
#include "window/shared/Style.h"
#include "window/skills/AgentSwitchLine.h"
#include "window/skills/EffectiveLoadText.h"
#include "window/skills/LinkQuestions.h"
#include "window/skills/LinkRowView.h"
#include "window/skills/SkillReviewSection.h"
#include "window/skills/SkillSourceSection.h"

#include <QAbstractTextDocumentLayout>
#include <QButtonGroup>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QStackedWidget>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtMath>

namespace {

// A panel on a rounded, faintly tinted background.
class RoundedPanel final : public QWidget {
public:
    RoundedPanel(qreal opacity, int inset, QWidget* parent)
        : QWidget(parent)
        , m_opacity(opacity) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(inset, inset, inset, inset);
    }

    void addWidget(QWidget* widget) { static_cast<QVBoxLayout*>(layout())->addWidget(widget); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 8, 8);
        painter.fillPath(shape, Style::withOpacity(Style::secondary(palette()), m_opacity));
    }

private:
    qreal m_opacity;
};

// The SKILL.md source: selectable plain text as tall as its content, wrapped to the column's width (anywhere, if
// a line has no other place to break), so the detail column scrolls as one page.
class SourceTextView final : public QTextEdit {
public:
    SourceTextView(const QString& text, QWidget* parent)
        : QTextEdit(parent) {
        setReadOnly(true);
        setAcceptRichText(false);
        setFrameShape(QFrame::NoFrame);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setLineWrapMode(QTextEdit::WidgetWidth);
        setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        setFont(Style::monospacedFont(Style::TextStyle::body));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        viewport()->setAutoFillBackground(false);
        setStyleSheet(QStringLiteral("QTextEdit { background: transparent; }"));
        document()->setDocumentMargin(0);
        setPlainText(text);
        connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
                [this] { fitHeight(); });
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QTextEdit::resizeEvent(event);
        fitHeight();
    }

private:
    void fitHeight() {
        document()->setTextWidth(viewport()->width());
        const int height = qCeil(document()->size().height()) + 2 * frameWidth();
        if (height != this->height())
            setFixedHeight(height);
    }
};

// The detail page's column. Its scroll area sizes the page by height-for-width when the column has one, and by
// the squeezed minimum heights otherwise: the page must always be measured the first way, or a body without
// wrapped text (the source) would pull the sections above it together. It can also be held at least as tall as it
// was, so that while one body replaces another the page never gets shorter and the position never moves.
class PageLayout final : public QVBoxLayout {
public:
    using QVBoxLayout::QVBoxLayout;

    bool hasHeightForWidth() const override { return true; }

    int heightForWidth(int width) const override {
        const int natural =
            QVBoxLayout::hasHeightForWidth() ? QVBoxLayout::heightForWidth(width) : QVBoxLayout::sizeHint().height();
        return qMax(natural, m_heldHeight);
    }

    void holdHeight(int height) {
        if (height == m_heldHeight)
            return;
        m_heldHeight = height;
        invalidate();
    }

private:
    int m_heldHeight = 0;
};

PageLayout* pageLayout(const QScrollArea* area) {
    return area->widget() ? static_cast<PageLayout*>(area->widget()->layout()) : nullptr;
}

QLabel* heading(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(Style::font(Style::TextStyle::headline));
    label->setWordWrap(true);
    return label;
}

QFrame* divider(QWidget* parent) {
    return new SeparatorLine(parent);
}

void setTextColour(QWidget* widget, const QColor& colour) {
    QPalette colours = widget->palette();
    colours.setColor(QPalette::WindowText, colour);
    colours.setColor(QPalette::Text, colour);
    widget->setPalette(colours);
}

// A row whose buttons show their text while the row is wide enough for it beside what the rest of the row wants
// (`textRoom`), and only their icon (the text as tooltip) when it is not: the rest keeps its room and nothing is
// pushed past the column's edge. The width measured is the row's own, which is the room the column gives it.
class CompactingRow final : public QWidget {
public:
    explicit CompactingRow(QWidget* parent)
        : QWidget(parent) {}

    void addCompactingButton(QAbstractButton* button) {
        button->setToolTip(button->text());
        button->setProperty("fullText", button->text());
        m_fullWidth += button->sizeHint().width();
        m_buttons.append(button);
        setCompact(button, true);
        button->setMinimumWidth(button->sizeHint().width());
        setCompact(button, m_compact);
    }

    void setTextRoom(int room) { m_textRoom = room; }

    bool isCompact() const { return m_compact; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        const int spacing = layout() ? layout()->spacing() : 0;
        const bool compact = width() < m_textRoom + m_fullWidth + spacing * int(m_buttons.size() + 1);
        if (compact == m_compact)
            return;
        m_compact = compact;
        for (QAbstractButton* button : std::as_const(m_buttons))
            setCompact(button, compact);
    }

private:
    static void setCompact(QAbstractButton* button, bool compact) {
        if (auto* tool = qobject_cast<QToolButton*>(button)) {
            tool->setToolButtonStyle(compact ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
            return;
        }
        button->setText(compact ? QString() : button->property("fullText").toString());
    }

    QList<QAbstractButton*> m_buttons;
    int m_fullWidth = 0;
    int m_textRoom = 0;
    bool m_compact = false;
};

QToolButton* smallBorderedButton(const QString& text, const QString& iconName, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setText(text);
    if (!iconName.isEmpty())
        button->setIcon(QIcon::fromTheme(iconName));
    button->setToolButtonStyle(iconName.isEmpty() ? Qt::ToolButtonTextOnly : Qt::ToolButtonTextBesideIcon);
    button->setFont(Style::font(Style::TextStyle::caption));
    button->setAutoRaise(false);
    return button;
}

} // namespace

SkillDetailView::SkillDetailView(SkillsStore* store, WindowState* state, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
    , m_state(state)
    , m_pages(new QStackedWidget(this))
    , m_placeholder(new EmptyStatePanel)
    , m_scrollArea(new QScrollArea) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pages);

    auto* placeholderPage = new QWidget;
    auto* centre = new QGridLayout(placeholderPage);
    m_placeholder->setParent(placeholderPage);
    m_placeholder->setObjectName(QStringLiteral("detailPlaceholder"));
    m_placeholder->setIconName(QStringLiteral("sidebar-show-right-symbolic"));
    m_placeholder->setTitle(tr("请选择一个 Skill"));
    m_placeholder->setDescription(tr("从中间列表选择 Skill 以管理软链接与预览文档"));
    centre->addWidget(m_placeholder, 0, 0, Qt::AlignCenter);
    m_pages->addWidget(placeholderPage);

    m_scrollArea->setObjectName(QStringLiteral("detailScrollArea"));
    m_scrollArea->setWidgetResizable(true);
    QScrollBar* vertical = m_scrollArea->verticalScrollBar();
    connect(vertical, &QScrollBar::rangeChanged, this, [this, vertical](int, int maximum) {
        if (m_heldScrollPosition >= 0 && maximum >= m_heldScrollPosition) {
            vertical->setValue(m_heldScrollPosition);
            // Held until the body is complete; after that the page only changes when the reader changes it.
            if (isMarkdownBodyComplete())
                m_heldScrollPosition = -1;
        }
    });
    connect(vertical, &QScrollBar::actionTriggered, this, [this] {
        m_heldScrollPosition = -1;
        // The reader moves on: from now on the page is as tall as what it shows.
        if (PageLayout* page = pageLayout(m_scrollArea))
            page->holdHeight(0);
    });
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    // Sideways only when the narrowest the sections can be is still wider than the column.
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_pages->addWidget(m_scrollArea);

    for (const auto signal :
         {&SkillsStore::skillsChanged, &SkillsStore::agentTargetsChanged, &SkillsStore::projectsChanged,
          &SkillsStore::statusesChanged, &SkillsStore::projectStatusesChanged, &SkillsStore::reloaded})
        connect(store, signal, this, &SkillDetailView::sync);
    for (const auto signal : {&WindowState::selectedSkillIDChanged, &WindowState::selectedSidebarItemChanged})
        connect(state, signal, this, &SkillDetailView::sync);
    connect(store, &SkillsStore::skillStatusesChanged, this, &SkillDetailView::sync);
    connect(AgentBudgetCache::of(store), &AgentBudgetCache::changed, this, &SkillDetailView::refreshRows);
    rebuild();
}

void SkillDetailView::setShowRawMarkdown(bool raw) {
    if (raw == m_showRawMarkdown)
        return;
    m_showRawMarkdown = raw;
    if (m_modeButtons) {
        if (QAbstractButton* button = m_modeButtons->button(raw ? 1 : 0))
            button->setChecked(true);
    }
    // The page stays where it was: while the other body takes its place (the rendered one grows in steps) the
    // page may be too short for the present position for a moment, and the position comes back once it is tall
    // enough again, unless the reader scrolls first.
    m_heldScrollPosition = m_scrollArea->verticalScrollBar()->value();
    if (PageLayout* page = pageLayout(m_scrollArea))
        page->holdHeight(m_scrollArea->widget()->height());
    rebuildMarkdownBody();
}

bool SkillDetailView::isMarkdownBodyComplete() const {
    if (!m_markdownHost)
        return true;
    const auto* preview = m_markdownHost->findChild<MarkdownPreviewView*>(QStringLiteral("markdownPreview"));
    return !preview || preview->isComplete();
}

void SkillDetailView::sync() {
    const bool sameSections = m_state->selectedSkill() == m_shownSkill &&
                              m_state->selectedProject() == m_shownProject &&
                              m_store->agentTargets() == m_shownTargets && m_store->projects() == m_shownProjects;
    if (!sameSections) {
        rebuild();
        return;
    }
    refreshRows();
    refreshProjectState();
}

void SkillDetailView::rebuild() {
    const std::optional<SkillItem> skill = m_state->selectedSkill();
    const std::optional<ProjectItem> project = m_state->selectedProject();
    const bool sameSkill = skill && m_shownSkill && skill->id == m_shownSkill->id;
    const int scrolled = m_scrollArea->verticalScrollBar()->value();
    m_shownSkill = skill;
    m_shownProject = project;
    m_shownTargets = m_store->agentTargets();
    m_shownProjects = m_store->projects();
    m_rows.clear();
    m_loadLines.clear();
    m_budgetLines.clear();
    m_heldScrollPosition = -1;
    m_compatibilityIcon = nullptr;
    m_compatibilityLabel = nullptr;
    m_projectExcludeButton = nullptr;
    m_markdownHost = nullptr;
    m_modeButtons = nullptr;
    m_agentSummary = nullptr;
    m_projectSummary = nullptr;

    // Later: the old sections may be the sender of the very signal that got us here (a switch, a button).
    if (QWidget* old = m_scrollArea->takeWidget())
        old->deleteLater();

    if (!skill) {
        setWindowTitle(QString());
        m_pages->setCurrentIndex(0);
        return;
    }

    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("detailContent"));
    auto* column = new PageLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(20);
    column->addWidget(buildHeader(*skill));
    column->addWidget(divider(content));
    if (!skill->findings.isEmpty()) {
        column->addWidget(buildCheckSection(*skill));
        column->addWidget(divider(content));
    }
    if (project) {
        column->addWidget(buildProjectSection(*skill, *project));
    } else {
        column->addWidget(buildAgentSection(*skill));
        column->addWidget(divider(content));
        column->addWidget(buildProjectsSection(*skill));
    }
    if (!skill->auxiliaryEntries.isEmpty()) {
        column->addWidget(divider(content));
        column->addWidget(buildCompanionSection(*skill));
    }
    column->addWidget(divider(content));
    column->addWidget(new SkillSourceSection(m_store, m_state, skill->id, content));
    column->addWidget(divider(content));
    column->addWidget(new SkillReviewSection(m_store, skill->sourceURL, content));
    column->addWidget(divider(content));
    column->addWidget(buildMarkdownSection(*skill));
    column->addStretch(1);

    m_scrollArea->setWidget(content);
    m_pages->setCurrentIndex(1);
    setWindowTitle(skill->name);
    refreshRows();
    refreshProjectState();
    if (sameSkill) {
        // The same skill built again (a new agent, a changed project list): stay where the reader was once the
        // new sections have their size.
        QTimer::singleShot(0, m_scrollArea, [area = QPointer<QScrollArea>(m_scrollArea), scrolled] {
            if (area)
                area->verticalScrollBar()->setValue(scrolled);
        });
    }
}

void SkillDetailView::refreshRows() {
    int agentsLinked = 0, agents = 0, projectsLinked = 0, projects = 0;
    for (const BoundRow& bound : std::as_const(m_rows)) {
        const SymlinkStatus status = bound.status();
        bound.row->setStatus(status);
        const bool agentRow = bound.row->objectName().startsWith(QLatin1String("agentRow:"));
        (agentRow ? agents : projects) += 1;
        (agentRow ? agentsLinked : projectsLinked) += status.isLinkedToSource() ? 1 : 0;
    }
    // Counts beside the headings, so a folded section still says how much is linked.
    if (m_agentSummary)
        m_agentSummary->setText(tr("已链接 %1/%2").arg(agentsLinked).arg(agents));
    if (m_projectSummary)
        m_projectSummary->setText(tr("已挂载 %1/%2").arg(projectsLinked).arg(projects));
    for (const auto& [label, loads] : std::as_const(m_loadLines)) {
        const std::optional<EffectiveLoadText::Note> note = EffectiveLoadText::note(loads());
        label->setVisible(note.has_value());
        if (!note)
            continue;
        label->setText(note->text);
        label->setProperty("warning", note->warning);
        setTextColour(label, note->warning ? Style::orange(palette()) : Style::secondary(palette()));
    }
    for (const auto& [label, words] : std::as_const(m_budgetLines)) {
        const QString text = words();
        label->setVisible(!text.isEmpty());
        label->setText(text);
    }
}

void SkillDetailView::refreshProjectState() {
    if (!m_shownProject || !m_compatibilityLabel)
        return;
    const ProjectItem& project = *m_shownProject;
    const bool compatible = m_store->isClaudeCompatibilityLinked(project);
    const QFont caption = Style::font(Style::TextStyle::caption);
    const int iconSize = QFontMetrics(caption).height();
    const QColor colour = compatible ? Style::green(palette()) : Style::secondary(palette());
    m_compatibilityLabel->setText(compatible ? tr(".claude/skills → ../.agents/skills 已就绪")
                                             : tr("首次挂载时将自动补齐 .claude/skills 兼容软链"));
    setTextColour(m_compatibilityLabel, colour);
    m_compatibilityIcon->setPixmap(IconLabel::tintedPixmap(
        QIcon::fromTheme(compatible ? QStringLiteral("emblem-ok-symbolic") : QStringLiteral("dialog-information")),
        QSize(iconSize, iconSize), colour, devicePixelRatioF()));
    m_projectExcludeButton->setVisible(project.hasGitRepository() && !m_store->isGitExcludeConfigured(project));
}

QWidget* SkillDetailView::buildHeader(const SkillItem& skill) {
    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("detailHeader"));
    auto* stack = new QVBoxLayout(header);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);

    auto* topRow = new CompactingRow(header);
    topRow->setObjectName(QStringLiteral("detailHeaderRow"));
    auto* top = new QHBoxLayout(topRow);
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(8);
    // A name from the disk may hold bytes that are not text; they show as replacement characters.
    auto* name = new QLabel(FileSystem::displayName(skill.name), topRow);
    name->setObjectName(QStringLiteral("skillName"));
    name->setTextFormat(Qt::PlainText);
    name->setWordWrap(true);
    name->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont nameFont = Style::font(Style::TextStyle::title2);
    nameFont.setWeight(QFont::Bold);
    name->setFont(nameFont);
    top->addWidget(name, 0, Qt::AlignVCenter);
    auto* group = new CapsuleLabel(8, 3, topRow);
    group->setObjectName(QStringLiteral("skillGroup"));
    group->setText(FileSystem::displayName(skill.group));
    QFont groupFont = Style::font(Style::TextStyle::caption);
    groupFont.setWeight(QFont::Medium);
    group->setFont(groupFont);
    group->setColours(Style::withOpacity(Style::secondary(palette()), 0.10), palette().color(QPalette::WindowText));
    top->addWidget(group, 0, Qt::AlignVCenter);
    top->addStretch(1);
    auto* reveal = new QPushButton(QIcon::fromTheme(QStringLiteral("folder")), tr("在 Finder 中显示"), topRow);
    reveal->setObjectName(QStringLiteral("revealSkillButton"));
    connect(reveal, &QPushButton::clicked, this, [this, path = skill.sourceURL] {
        m_store->environmentActions().revealInFileManager(path, ErrorAlert::of(*m_store).reporter());
    });
    auto* terminal = new QPushButton(QIcon::fromTheme(QStringLiteral("utilities-terminal")), tr("在终端打开"), topRow);
    terminal->setObjectName(QStringLiteral("openTerminalButton"));
    connect(terminal, &QPushButton::clicked, this, [this, path = skill.sourceURL] {
        ErrorAlert::of(*m_store).report(m_store->environmentActions().openInTerminal(path));
    });
    top->addWidget(reveal, 0, Qt::AlignVCenter);
    top->addWidget(terminal, 0, Qt::AlignVCenter);
    topRow->addCompactingButton(reveal);
    topRow->addCompactingButton(terminal);
    // Text buttons only while the name fits on one line beside them (up to about twenty characters).
    topRow->setTextRoom(qMin(name->sizeHint().width(), QFontMetrics(nameFont).averageCharWidth() * 20) + 8 +
                        group->sizeHint().width());
    stack->addWidget(topRow);

    // One line, shortened in the middle: a path has no place to wrap, and a long one would widen the column.
    auto* path = new ElidedPathLabel(header);
    path->setObjectName(QStringLiteral("skillPath"));
    path->setFullText(FileSystem::displayName(skill.sourceURL));
    path->setTextInteractionFlags(Qt::TextSelectableByMouse);
    path->setFont(Style::monospacedFont(Style::TextStyle::caption));
    setTextColour(path, Style::secondary(palette()));
    stack->addWidget(path);

    if (!skill.description.isEmpty()) {
        auto* description = new QLabel(skill.description, header);
        description->setObjectName(QStringLiteral("skillDescription"));
        description->setTextFormat(Qt::PlainText);
        description->setWordWrap(true);
        description->setTextInteractionFlags(Qt::TextSelectableByMouse);
        description->setFont(Style::font(Style::TextStyle::body));
        description->setContentsMargins(0, 2, 0, 0);
        setTextColour(description, Style::secondary(palette()));
        stack->addWidget(description);
    }
    return header;
}

LinkRowView* SkillDetailView::addLinkRow(QVBoxLayout* stack, const SkillItem& skill, const QString& objectName,
                                         const QString& title, const QString& path, StatusPlace place,
                                         std::function<SymlinkStatus()> status, std::function<void(bool, bool)> toggle,
                                         std::function<void()> remove) {
    auto* row = new LinkRowView(title, path, place);
    row->setObjectName(objectName);
    stack->addWidget(row);
    connect(row, &LinkRowView::revealRequested, this, [this, path] {
        m_store->environmentActions().revealInFileManager(path, ErrorAlert::of(*m_store).reporter());
    });
    const QPointer<SkillDetailView> self(this);
    const auto afterwards = [self] {
        // When nothing changed on disk no signal comes; the switch must still fall back to what is there.
        if (self)
            self->refreshRows();
    };
    connect(row, &LinkRowView::toggled, this,
            [this, row, skill, path, toggle = std::move(toggle), afterwards](bool on) {
                const SymlinkStatus now = row->status();
                // The user's own link in the way is replaced only on their word; the switch stays where the disk is
                // until then.
                if (on && SymlinkManager::isUsersOwnLink(skill, now)) {
                    LinkQuestions::askToReplace(
                        this, {LinkQuestions::placeLine(path, now.path)},
                        [toggle, afterwards] {
                            toggle(true, true);
                            afterwards();
                        },
                        afterwards);
                    afterwards();
                    return;
                }
                toggle(on, false);
                afterwards();
            });
    connect(row, &LinkRowView::removeRequested, this, [this, row, path, remove = std::move(remove), afterwards] {
        LinkQuestions::askToRemoveDangling(this, path, row->status().path, [remove, afterwards] {
            remove();
            afterwards();
        });
    });
    m_rows.append({row, std::move(status)});
    return row;
}

QLabel* SkillDetailView::addFoldingHeading(QBoxLayout* line, const QString& title, const QString& name, QWidget* rows) {
    const QString key = QStringLiteral("views/skillDetail/") + name + QStringLiteral("Folded");
    QSettings* settings = m_store->settingsStore() ? m_store->settingsStore()->settings() : nullptr;
    const bool folded = settings && settings->value(key, false).toBool();

    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    auto* toggle = new QToolButton;
    toggle->setObjectName(name + QStringLiteral("Toggle"));
    toggle->setText(title);
    toggle->setToolTip(tr("展开或收起"));
    toggle->setFont(Style::font(Style::TextStyle::headline));
    toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toggle->setAutoRaise(true);
    toggle->setCheckable(true);
    toggle->setChecked(!folded);
    toggle->setArrowType(folded ? Qt::RightArrow : Qt::DownArrow);
    auto* summary = new QLabel;
    summary->setObjectName(name + QStringLiteral("Summary"));
    summary->setFont(Style::font(Style::TextStyle::caption));
    setTextColour(summary, Style::secondary(palette()));
    row->addWidget(toggle, 0, Qt::AlignVCenter);
    row->addWidget(summary, 1, Qt::AlignVCenter);
    line->addLayout(row, 1);
    rows->setVisible(!folded);
    connect(toggle, &QToolButton::toggled, this, [this, toggle, rows, settings, key](bool open) {
        toggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        // A folded section gives its room back at once.
        if (PageLayout* page = pageLayout(m_scrollArea))
            page->holdHeight(0);
        rows->setVisible(open);
        // Kept for every skill shown after this one, and for the next start.
        if (settings)
            settings->setValue(key, !open);
    });
    return summary;
}

QWidget* SkillDetailView::buildAgentSection(const SkillItem& skill) {
    auto* section = new QWidget;
    section->setObjectName(QStringLiteral("agentSection"));
    auto* stack = new QVBoxLayout(section);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(10);
    auto* rowsHost = new QWidget(section);
    rowsHost->setObjectName(QStringLiteral("agentRows"));
    auto* rows = new QVBoxLayout(rowsHost);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(8);
    m_agentSummary = addFoldingHeading(stack, tr("全局智能体软链接"), QStringLiteral("agentLinks"), rowsHost);
    for (const AgentTarget& target : m_store->agentTargets()) {
        addLinkRow(
            rows, skill, QStringLiteral("agentRow:") + target.id, target.displayName, m_store->linkURL(skill, target),
            StatusPlace::linkRow, [this, skill, target] { return m_store->status(skill, target); },
            [this, skill, target](bool on, bool replaceUsersLink) {
                const auto apply = [store = QPointer<SkillsStore>(m_store), skill, target, on, replaceUsersLink] {
                    if (store)
                        ErrorAlert::of(*store).report(store->linkActions().setEnabled(
                            on, skill, target,
                            replaceUsersLink ? LinkActions::Replacing::usersLinksToo
                                             : LinkActions::Replacing::repositoryLinks));
                };
                // An agent that already finds the skill through a folder it shares would load it twice: asked
                // first. Until the answer the switch shows what is on disk.
                if (on)
                    EffectiveLoadText::enableAfterAsking(
                        this, target, skill, m_store->effectiveLoads(skill, target), [this, skill, target, apply] {
                            AgentSwitchLine::enableAfterAsking(this, m_store, skill, target, apply);
                        });
                else
                    apply();
            },
            [this, skill, target] {
                ErrorAlert::of(*m_store).report(m_store->linkActions().removeDanglingLink(skill, target));
            });
        QStringList sharing;
        for (const AgentTarget& other : LinkActions::agentsSharingFolder(target, m_store->allAgentTargets()))
            sharing.append(other.displayName);
        if (!sharing.isEmpty()) {
            // The switch moves the others' link too: said where the switch is.
            auto* sharedLine =
                new QLabel(tr("与 ") + sharing.join(tr("、")) + tr(" 共用同一个目录，开关对它们同时生效"));
            sharedLine->setObjectName(QStringLiteral("sharedLine:") + target.id);
            sharedLine->setTextFormat(Qt::PlainText);
            sharedLine->setWordWrap(true);
            sharedLine->setFont(Style::font(Style::TextStyle::caption));
            sharedLine->setContentsMargins(10, 0, 10, 0);
            setTextColour(sharedLine, Style::orange(palette()));
            rows->addWidget(sharedLine);
        }
        auto* loadLine = new QLabel;
        loadLine->setObjectName(QStringLiteral("loadLine:") + target.id);
        loadLine->setTextFormat(Qt::PlainText);
        loadLine->setWordWrap(true);
        loadLine->setFont(Style::font(Style::TextStyle::caption));
        loadLine->setContentsMargins(10, 0, 10, 0);
        loadLine->hide();
        rows->addWidget(loadLine);
        m_loadLines.append({loadLine, [this, skill, target] { return m_store->effectiveLoads(skill, target); }});
        auto* budgetLine = new QLabel;
        budgetLine->setObjectName(QStringLiteral("budgetLine:") + target.id);
        budgetLine->setTextFormat(Qt::PlainText);
        budgetLine->setWordWrap(true);
        budgetLine->setFont(Style::font(Style::TextStyle::caption));
        budgetLine->setContentsMargins(10, 0, 10, 0);
        setTextColour(budgetLine, Style::orange(palette()));
        budgetLine->hide();
        rows->addWidget(budgetLine);
        m_budgetLines.append({budgetLine, [this, id = skill.id, target] {
                                  const auto cut = AgentBudgetCache::of(m_store)->cut(target, id);
                                  return cut ? tr("Skill 列表预算：") + AgentBudgetCache::words(*cut)
                                             : QString();
                              }});
        if (AgentSwitchLine* switchLine = AgentSwitchLine::make(m_store, skill, target))
            rows->addWidget(switchLine);
    }
    stack->addWidget(rowsHost);
    return section;
}

std::function<void(bool, bool)> SkillDetailView::projectToggle(const SkillItem& skill, const ProjectItem& project) {
    return [this, skill, project](bool on, bool replaceUsersLink) {
        ErrorAlert::of(*m_store).report(m_store->linkActions().setProjectEnabled(
            on, skill, project,
            replaceUsersLink ? LinkActions::Replacing::usersLinksToo : LinkActions::Replacing::repositoryLinks));
    };
}

QWidget* SkillDetailView::buildProjectsSection(const SkillItem& skill) {
    auto* section = new QWidget;
    section->setObjectName(QStringLiteral("projectsSection"));
    auto* stack = new QVBoxLayout(section);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(10);

    auto* rowsHost = new QWidget(section);
    rowsHost->setObjectName(QStringLiteral("projectRows"));
    auto* rows = new QVBoxLayout(rowsHost);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(8);
    auto* topRow = new CompactingRow(section);
    auto* top = new QHBoxLayout(topRow);
    top->setContentsMargins(0, 0, 0, 0);
    const bool anyProject = !m_store->projects().isEmpty();
    if (anyProject) {
        m_projectSummary =
            addFoldingHeading(top, tr("挂载到项目（.agents/skills）"), QStringLiteral("projectLinks"), rowsHost);
    } else {
        top->addWidget(heading(tr("挂载到项目（.agents/skills）"), section), 1);
    }
    auto* pick = smallBorderedButton(tr("选择项目目录挂载…"), QStringLiteral("folder-new"), topRow);
    pick->setObjectName(QStringLiteral("pickProjectButton"));
    connect(pick, &QToolButton::clicked, this,
            [this, skill] { ErrorAlert::of(*m_store).report(m_store->projectActions().pickProjectAndMount(skill)); });
    top->addWidget(pick, 0, Qt::AlignVCenter);
    // The heading keeps its words; the button gives up its text first.
    topRow->setTextRoom(top->sizeHint().width() - pick->sizeHint().width());
    topRow->addCompactingButton(pick);
    stack->addWidget(topRow);

    if (m_store->projects().isEmpty()) {
        auto* hint = new QLabel(
            tr("尚未添加常用项目。可点击右上角「选择项目目录挂载…」，或在左侧「我的项目」中添加项目。"), section);
        hint->setObjectName(QStringLiteral("noProjectsHint"));
        hint->setWordWrap(true);
        hint->setFont(Style::font(Style::TextStyle::caption));
        setTextColour(hint, Style::secondary(palette()));
        stack->addWidget(hint);
        delete rowsHost;
        return section;
    }
    for (const ProjectItem& project : m_store->projects()) {
        addLinkRow(
            rows, skill, QStringLiteral("projectRow:") + project.id, project.name,
            m_store->projectLinkURL(skill, project), StatusPlace::projectRow,
            [this, skill, project] { return m_store->projectStatus(skill, project); }, projectToggle(skill, project),
            [this, skill, project] {
                ErrorAlert::of(*m_store).report(m_store->linkActions().removeDanglingProjectLink(skill, project));
            });
    }
    stack->addWidget(rowsHost);
    return section;
}

QWidget* SkillDetailView::buildProjectSection(const SkillItem& skill, const ProjectItem& project) {
    auto* section = new QWidget;
    section->setObjectName(QStringLiteral("projectSection"));
    auto* stack = new QVBoxLayout(section);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(10);
    stack->addWidget(heading(tr("项目挂载：") + project.name, section));
    addLinkRow(
        stack, skill, QStringLiteral("currentProjectRow"), tr("挂载到当前项目（.agents/skills）"),
        m_store->projectLinkURL(skill, project), StatusPlace::projectRow,
        [this, skill, project] { return m_store->projectStatus(skill, project); }, projectToggle(skill, project),
        [this, skill, project] {
            ErrorAlert::of(*m_store).report(m_store->linkActions().removeDanglingProjectLink(skill, project));
        });

    auto* state = new QHBoxLayout;
    state->setSpacing(12);
    auto* compatibility = new QHBoxLayout;
    compatibility->setSpacing(4);
    m_compatibilityIcon = new QLabel(section);
    m_compatibilityLabel = new QLabel(section);
    m_compatibilityLabel->setObjectName(QStringLiteral("compatibilityLabel"));
    m_compatibilityLabel->setWordWrap(true);
    m_compatibilityLabel->setFont(Style::font(Style::TextStyle::caption));
    compatibility->addWidget(m_compatibilityIcon, 0, Qt::AlignVCenter);
    compatibility->addWidget(m_compatibilityLabel, 1, Qt::AlignVCenter);
    state->addLayout(compatibility, 1);
    m_projectExcludeButton = new QPushButton(tr("写入 .git/info/exclude"), section);
    m_projectExcludeButton->setObjectName(QStringLiteral("gitExcludeButton"));
    m_projectExcludeButton->setFont(Style::font(Style::TextStyle::caption));
    // Through the store, which writes the lines through the link manager and reloads, or reports the failure.
    connect(m_projectExcludeButton, &QPushButton::clicked, this, [this, project] {
        ErrorAlert::of(*m_store).report(m_store->projectActions().configureGitExclude(project));
    });
    state->addWidget(m_projectExcludeButton, 0, Qt::AlignVCenter);
    stack->addLayout(state);
    return section;
}

QWidget* SkillDetailView::buildCheckSection(const SkillItem& skill) {
    auto* section = new QWidget;
    section->setObjectName(QStringLiteral("checkSection"));
    auto* stack = new QVBoxLayout(section);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    stack->addWidget(heading(tr("检查"), section));
    for (qsizetype i = 0; i < skill.findings.size(); ++i) {
        const SkillFinding& finding = skill.findings.at(i);
        auto* message = Style::plainLabel(QStringLiteral("checkFinding:") + QString::number(i),
                                          Style::font(Style::TextStyle::body), section);
        const QString where = finding.line > 0 ? tr("第 %1 行：").arg(finding.line) : QString();
        message->setText(SkillChecks::severityText(finding.severity) + QStringLiteral(" · ") + where + finding.message +
                         tr("（") + finding.code + tr("）"));
        message->setWordWrap(true);
        message->setTextInteractionFlags(Qt::TextSelectableByMouse);
        if (finding.severity != FindingSeverity::notice)
            setTextColour(message, finding.severity == FindingSeverity::error ? Style::red(palette())
                                                                              : Style::orange(palette()));
        stack->addWidget(message);
        auto* hint = Style::plainLabel(QStringLiteral("checkHint:") + QString::number(i),
                                       Style::font(Style::TextStyle::caption), section);
        hint->setText(finding.hint);
        hint->setWordWrap(true);
        setTextColour(hint, Style::secondary(palette()));
        stack->addWidget(hint);
    }
    return section;
}

QWidget* SkillDetailView::buildCompanionSection(const SkillItem& skill) {
    auto* section = new QWidget;
    section->setObjectName(QStringLiteral("companionSection"));
    auto* stack = new QVBoxLayout(section);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    stack->addWidget(heading(tr("附属文件与目录"), section));

    auto* buttons = new QWidget;
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    for (const AuxiliaryEntry& entry : skill.auxiliaryEntries) {
        auto* button = smallBorderedButton(
            entry.name, entry.isDirectory ? QStringLiteral("folder") : QStringLiteral("text-x-generic"), buttons);
        button->setObjectName(QStringLiteral("companion:") + entry.name);
        connect(button, &QToolButton::clicked, this, [this, url = entry.url] {
            m_store->environmentActions().revealInFileManager(url, ErrorAlert::of(*m_store).reporter());
        });
        row->addWidget(button);
    }
    // One row, as many buttons as there are entries: it scrolls sideways when the column is narrower.
    stack->addWidget(new HorizontalScrollArea(buttons, section));
    return section;
}

QWidget* SkillDetailView::buildMarkdownSection(const SkillItem& skill) {
    auto* section = new QWidget;
    section->setObjectName(QStringLiteral("markdownSection"));
    auto* stack = new QVBoxLayout(section);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(10);

    auto* top = new QHBoxLayout;
    top->addWidget(heading(tr("SKILL.md 预览"), section), 1);
    auto* segments = new QWidget(section);
    segments->setObjectName(QStringLiteral("markdownModeControl"));
    segments->setFixedWidth(150);
    auto* segmentRow = new QHBoxLayout(segments);
    segmentRow->setContentsMargins(0, 0, 0, 0);
    segmentRow->setSpacing(0);
    m_modeButtons = new QButtonGroup(segments);
    m_modeButtons->setExclusive(true);
    const QStringList labels{tr("渲染预览"), tr("源码")};
    const QStringList names{QStringLiteral("renderedModeButton"), QStringLiteral("sourceModeButton")};
    for (int mode = 0; mode < 2; ++mode) {
        auto* button = new QToolButton(segments);
        button->setObjectName(names.at(mode));
        button->setText(labels.at(mode));
        button->setCheckable(true);
        button->setChecked((mode == 1) == m_showRawMarkdown);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        m_modeButtons->addButton(button, mode);
        segmentRow->addWidget(button);
    }
    connect(m_modeButtons, &QButtonGroup::idClicked, this, [this](int mode) { setShowRawMarkdown(mode == 1); });
    top->addWidget(segments, 0, Qt::AlignVCenter);
    stack->addLayout(top);

    if (skill.isMarkdownTruncated) {
        auto* cut =
            Style::plainLabel(QStringLiteral("markdownTruncatedNote"), Style::font(Style::TextStyle::caption), section);
        cut->setText(tr("SKILL.md 共 %1，过大，以下仅显示前 %2。")
                         .arg(QLocale::c().formattedDataSize(skill.markdownFileSize),
                              QLocale::c().formattedDataSize(SkillScanner::markdownReadLimit)));
        cut->setWordWrap(true);
        setTextColour(cut, Style::orange(palette()));
        stack->addWidget(cut);
    }

    m_markdownHost = new QWidget(section);
    m_markdownHost->setObjectName(QStringLiteral("markdownHost"));
    auto* host = new QVBoxLayout(m_markdownHost);
    host->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(m_markdownHost);
    rebuildMarkdownBody();
    return section;
}

void SkillDetailView::rebuildMarkdownBody() {
    if (!m_markdownHost || !m_shownSkill)
        return;
    QLayout* host = m_markdownHost->layout();
    while (QLayoutItem* item = host->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    const QString markdown = m_shownSkill->markdownText();
    if (m_showRawMarkdown) {
        auto* panel = new RoundedPanel(0.06, 12, m_markdownHost);
        panel->setObjectName(QStringLiteral("markdownSourcePanel"));
        auto* source = new SourceTextView(markdown.isEmpty() ? tr("(正文为空)") : markdown, panel);
        source->setObjectName(QStringLiteral("markdownSource"));
        panel->addWidget(source);
        host->addWidget(panel);
    } else {
        auto* panel = new RoundedPanel(0.04, 14, m_markdownHost);
        panel->setObjectName(QStringLiteral("markdownPreviewPanel"));
        auto* preview = new MarkdownPreviewView(markdown, panel);
        preview->setObjectName(QStringLiteral("markdownPreview"));
        panel->addWidget(preview);
        host->addWidget(panel);
    }
}
