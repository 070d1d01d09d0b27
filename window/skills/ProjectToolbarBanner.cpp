#include "window/skills/ProjectToolbarBanner.h"

#include "store/SkillsStore.h"
#include "window/shared/ElidedPathLabel.h"
#include "window/shared/ErrorAlert.h"
#include "window/shared/IconLabel.h"
#include "window/shared/Style.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QToolButton>

ProjectToolbarBanner::ProjectToolbarBanner(SkillsStore* store, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
    , m_pathLabel(new ElidedPathLabel(this))
    , m_protectedLabel(new QWidget(this))
    , m_excludeButton(new QToolButton(this))
    , m_twiceLabel(new QLabel(this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->setSpacing(10);

    m_pathLabel->setObjectName(QStringLiteral("bannerPathLabel"));
    m_pathLabel->setFont(Style::monospacedFont(Style::TextStyle::caption));
    QPalette pathColours = m_pathLabel->palette();
    pathColours.setColor(QPalette::WindowText, Style::secondary(palette()));
    m_pathLabel->setPalette(pathColours);
    layout->addWidget(m_pathLabel, 1);

    m_protectedLabel->setObjectName(QStringLiteral("gitExcludeProtectedLabel"));
    auto* protectedLayout = new QHBoxLayout(m_protectedLabel);
    protectedLayout->setContentsMargins(0, 0, 0, 0);
    protectedLayout->setSpacing(4);
    const QFont caption = Style::font(Style::TextStyle::caption);
    auto* shieldIcon = new QLabel(m_protectedLabel);
    const int iconSize = QFontMetrics(caption).height();
    shieldIcon->setPixmap(IconLabel::tintedPixmap(QIcon::fromTheme(QStringLiteral("security-high")),
                                                  QSize(iconSize, iconSize), Style::green(palette()),
                                                  devicePixelRatioF()));
    auto* protectedText = new QLabel(tr("Git exclude 已保护"), m_protectedLabel);
    protectedText->setObjectName(QStringLiteral("gitExcludeProtectedText"));
    protectedText->setFont(caption);
    QPalette green = protectedText->palette();
    green.setColor(QPalette::WindowText, Style::green(palette()));
    protectedText->setPalette(green);
    protectedLayout->addWidget(shieldIcon);
    protectedLayout->addWidget(protectedText);
    layout->addWidget(m_protectedLabel);

    m_excludeButton->setObjectName(QStringLiteral("gitExcludeButton"));
    m_excludeButton->setText(tr("写入 .git/info/exclude"));
    m_excludeButton->setIcon(QIcon::fromTheme(QStringLiteral("security-medium")));
    m_excludeButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_excludeButton->setFont(caption);
    m_excludeButton->setAutoRaise(false);
    layout->addWidget(m_excludeButton);

    m_twiceLabel->setObjectName(QStringLiteral("mountedTwiceLabel"));
    m_twiceLabel->setTextFormat(Qt::PlainText);
    m_twiceLabel->setFont(caption);
    // Wraps rather than being cut off in a narrow list column; the tooltip keeps the longer reason.
    m_twiceLabel->setWordWrap(true);
    QPalette orange = m_twiceLabel->palette();
    orange.setColor(QPalette::WindowText, Style::orange(palette()));
    m_twiceLabel->setPalette(orange);
    layout->addWidget(m_twiceLabel);
    connect(m_excludeButton, &QToolButton::clicked, this, [this] {
        // Goes through the store, which writes the lines and reloads, or reports the failure.
        if (m_project)
            ErrorAlert::of(*m_store).report(m_store->projectActions().configureGitExclude(*m_project));
    });

    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    refresh();
}

void ProjectToolbarBanner::setProject(const std::optional<ProjectItem>& project) {
    m_project = project;
    refresh();
}

void ProjectToolbarBanner::refresh() {
    m_pathLabel->setFullText(m_project ? m_project->path : QString());
    const bool hasGit = m_project && m_project->hasGitRepository();
    const bool excluded = hasGit && m_store->isGitExcludeConfigured(*m_project);
    m_protectedLabel->setVisible(hasGit && excluded);
    m_excludeButton->setVisible(hasGit && !excluded);

    const QStringList twice = m_project && m_store->isClaudeCompatibilityLinked(*m_project)
                                  ? agentsSeeingMountsTwice(m_store->agentTargets())
                                  : QStringList();
    m_twiceLabel->setVisible(!twice.isEmpty());
    m_twiceLabel->setText(twice.join(tr("、")) + tr(" 会把挂载的每个 Skill 加载两次"));
    m_twiceLabel->setToolTip(tr(".claude/skills 链接到 .agents/skills，而") + twice.join(tr("、")) +
                             tr("两个目录都会读取。"));
}

void ProjectToolbarBanner::paintEvent(QPaintEvent*) {
    // A bar in the window's own colour, a shade apart from the list below it.
    QPainter painter(this);
    const QPalette& colours = palette();
    painter.fillRect(rect(), colours.color(QPalette::Window));
    painter.fillRect(rect(), Style::withOpacity(Style::secondary(colours), 0.05));
}
