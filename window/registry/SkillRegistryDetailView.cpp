#include "window/registry/SkillRegistryDetailView.h"

#include "store/RegistryModel.h"
#include "store/SkillsStore.h"
#include "window/markdown/MarkdownPreviewView.h"
#include "window/registry/RegistryAuditLabel.h"
#include "window/registry/RegistrySkillFrontMatter.h"
#include "window/shared/ActivitySpinner.h"
#include "window/shared/EmptyStatePanel.h"
#include "window/shared/IconLabel.h"
#include "window/shared/ProminentButton.h"
#include "window/shared/SeparatorLine.h"
#include "window/shared/Style.h"
#include "window/shell/WindowState.h"

#include <QButtonGroup>
#include <QDesktopServices>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QStackedWidget>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

SkillRegistryDetailView::SkillRegistryDetailView(SkillsStore* store, WindowState* state, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
    , m_registry(&RegistryModel::of(*store))
    , m_state(state)
    , m_stack(new QStackedWidget(this))
    , m_placeholder(EmptyStatePanel::create(u"document-save"_s, tr("选择一个技能"),
                                            tr("从中间榜单选择 Skill 以预览文档并安装到本地仓库"), m_stack))
    , m_page(new QWidget)
    , m_nameLabel(new QLabel(m_page))
    , m_officialBadge(new QFrame(m_page))
    , m_githubButton(new QPushButton(QIcon::fromTheme(u"go-jump"_s), u"GitHub"_s, m_page))
    , m_installSpinner(new ActivitySpinner(m_page))
    , m_installButton(new ProminentButton(QIcon::fromTheme(u"document-save"_s), tr("安装到仓库"), m_page))
    , m_showLocalButton(new ProminentButton(QIcon::fromTheme(u"emblem-ok-symbolic"_s), tr("在本地管理"), m_page))
    , m_sourceLabel(new IconLabel(u"insert-link"_s, QString(), m_page))
    , m_installsLabel(new IconLabel(u"go-down"_s, QString(), m_page))
    , m_auditLabel(new RegistryAuditLabel(store, m_page))
    , m_previewModePicker(new QWidget(m_page))
    , m_renderedButton(new QToolButton(m_previewModePicker))
    , m_rawButton(new QToolButton(m_previewModePicker))
    , m_previewLoading(new QWidget(m_page))
    , m_rawFrame(new QFrame(m_page))
    , m_rawText(new QLabel(m_rawFrame))
    , m_frontMatterTable(new RegistrySkillFrontMatterTable(m_page))
    , m_renderedPreview(new MarkdownPreviewView(QString(), m_page))
    , m_previewMissing(new QWidget(m_page)) {
    m_placeholder->setObjectName(u"noSelectionPanel"_s);
    const QPalette palette = this->palette();
    const QColor secondary = Style::secondary(palette);

    // Header: title row and meta row.
    m_nameLabel->setObjectName(u"nameLabel"_s);
    QFont nameFont = Style::font(Style::TextStyle::title2);
    nameFont.setBold(true);
    m_nameLabel->setFont(nameFont);
    m_nameLabel->setTextFormat(Qt::PlainText);
    m_nameLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_nameLabel->setWordWrap(true);

    m_officialBadge->setObjectName(u"officialBadge"_s);
    auto* badgeText = new IconLabel(u"emblem-ok-symbolic"_s, u"Official"_s, m_officialBadge);
    QFont badgeFont = Style::font(Style::TextStyle::caption);
    badgeFont.setWeight(QFont::Medium);
    badgeText->setTextFont(badgeFont);
    badgeText->setTextColor(Style::blue(palette));
    auto* badgeLayout = new QHBoxLayout(m_officialBadge);
    badgeLayout->setContentsMargins(8, 3, 8, 3);
    badgeLayout->addWidget(badgeText);
    const int badgeHeight = m_officialBadge->sizeHint().height();
    m_officialBadge->setStyleSheet(u"QFrame#officialBadge { background-color: %1; border-radius: %2px; }"_s.arg(
        Style::cssColor(Style::withOpacity(Style::blue(palette), 0.14)), QString::number(badgeHeight / 2)));
    m_officialBadge->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    m_githubButton->setObjectName(u"githubButton"_s);
    m_installSpinner->setObjectName(u"installSpinner"_s);
    m_installButton->setObjectName(u"installButton"_s);
    m_showLocalButton->setObjectName(u"showLocalSkillButton"_s);

    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    titleRow->addWidget(m_nameLabel, 0, Qt::AlignVCenter);
    titleRow->addWidget(m_officialBadge, 0, Qt::AlignVCenter);
    titleRow->addStretch(1);
    titleRow->addWidget(m_githubButton);
    titleRow->addWidget(m_installSpinner);
    titleRow->addWidget(m_installButton);
    titleRow->addWidget(m_showLocalButton);

    for (IconLabel* label : {m_sourceLabel, m_installsLabel}) {
        label->setTextFont(Style::font(Style::TextStyle::caption));
        label->setTextColor(secondary);
    }
    m_sourceLabel->setObjectName(u"sourceLabel"_s);
    m_installsLabel->setObjectName(u"installsLabel"_s);
    auto* metaRow = new QHBoxLayout;
    metaRow->setSpacing(14);
    metaRow->addWidget(m_sourceLabel);
    metaRow->addWidget(m_installsLabel);
    metaRow->addStretch(1);

    m_auditLabel->setStyleSheet(u"color: %1;"_s.arg(secondary.name()));

    auto* header = new QVBoxLayout;
    header->setSpacing(8);
    header->addLayout(titleRow);
    header->addLayout(metaRow);
    header->addWidget(m_auditLabel);

    // Preview section.
    auto* previewTitle = new QLabel(tr("SKILL.md 预览"), m_page);
    previewTitle->setFont(Style::font(Style::TextStyle::headline));
    m_previewModePicker->setObjectName(u"previewModePicker"_s);
    m_previewModePicker->setFixedWidth(150);
    m_renderedButton->setObjectName(u"renderedPreviewButton"_s);
    m_renderedButton->setText(tr("渲染预览"));
    m_rawButton->setObjectName(u"rawMarkdownButton"_s);
    m_rawButton->setText(tr("源码"));
    auto* modes = new QButtonGroup(m_previewModePicker);
    auto* pickerLayout = new QHBoxLayout(m_previewModePicker);
    pickerLayout->setContentsMargins(0, 0, 0, 0);
    pickerLayout->setSpacing(0);
    for (QToolButton* button : {m_renderedButton, m_rawButton}) {
        button->setCheckable(true);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        modes->addButton(button);
        pickerLayout->addWidget(button);
    }
    m_renderedButton->setChecked(true);
    auto* previewHeader = new QHBoxLayout;
    previewHeader->addWidget(previewTitle);
    previewHeader->addStretch(1);
    previewHeader->addWidget(m_previewModePicker);

    m_previewLoading->setObjectName(u"previewLoading"_s);
    auto* loadingLayout = new QHBoxLayout(m_previewLoading);
    loadingLayout->setContentsMargins(0, 12, 0, 12);
    loadingLayout->setSpacing(8);
    loadingLayout->addWidget(new ActivitySpinner(m_previewLoading));
    auto* loadingText = new QLabel(tr("正在从 GitHub 获取 SKILL.md…"), m_previewLoading);
    loadingText->setFont(Style::font(Style::TextStyle::caption));
    Style::setTextColor(loadingText, secondary);
    loadingLayout->addWidget(loadingText);
    loadingLayout->addStretch(1);

    m_rawFrame->setObjectName(u"rawMarkdownFrame"_s);
    m_rawFrame->setStyleSheet(
        u"QFrame#rawMarkdownFrame { background-color: %1; border: 1px solid %2; border-radius: 8px; }"_s.arg(
            Style::cssColor(palette.color(QPalette::Base)), Style::cssColor(Style::withOpacity(secondary, 0.35))));
    m_rawText->setObjectName(u"rawMarkdown"_s);
    m_rawText->setTextFormat(Qt::PlainText);
    m_rawText->setFont(Style::monospacedFont(Style::TextStyle::callout));
    m_rawText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_rawText->setWordWrap(true);
    m_rawText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* rawLayout = new QVBoxLayout(m_rawFrame);
    rawLayout->setContentsMargins(14, 14, 14, 14);
    rawLayout->addWidget(m_rawText);

    m_frontMatterTable->setObjectName(u"frontMatterTable"_s);
    m_renderedPreview->setObjectName(u"renderedMarkdown"_s);

    m_previewMissing->setObjectName(u"previewMissing"_s);
    auto* missingLayout = new QVBoxLayout(m_previewMissing);
    missingLayout->setContentsMargins(0, 8, 0, 8);
    missingLayout->setSpacing(6);
    auto* missingTitle = new QLabel(tr("暂未自动匹配到远端 SKILL.md 预览路径。"), m_previewMissing);
    missingTitle->setFont(Style::font(Style::TextStyle::callout));
    missingTitle->setWordWrap(true);
    Style::setTextColor(missingTitle, secondary);
    auto* missingHint =
        new QLabel(tr("仓库可能采用自定义子目录结构；点击右上角「安装到仓库」将通过 git 浅克隆自动定位并入库。"),
                   m_previewMissing);
    missingHint->setFont(Style::font(Style::TextStyle::caption));
    missingHint->setWordWrap(true);
    Style::setTextColor(missingHint, Style::withOpacity(secondary, 0.7));
    missingLayout->addWidget(missingTitle);
    missingLayout->addWidget(missingHint);

    auto* preview = new QVBoxLayout;
    preview->setSpacing(10);
    preview->addLayout(previewHeader);
    preview->addWidget(m_previewLoading);
    preview->addWidget(m_rawFrame);
    preview->addWidget(m_frontMatterTable);
    preview->addWidget(m_renderedPreview);
    preview->addWidget(m_previewMissing);

    auto* pageLayout = new QVBoxLayout(m_page);
    pageLayout->setContentsMargins(20, 20, 20, 20);
    pageLayout->setSpacing(18);
    pageLayout->addLayout(header);
    pageLayout->addWidget(new SeparatorLine(m_page));
    pageLayout->addLayout(preview);
    pageLayout->addStretch(1);

    auto* scroller = new QScrollArea(m_stack);
    scroller->setObjectName(u"detailScrollArea"_s);
    scroller->setWidget(m_page);
    scroller->setWidgetResizable(true);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_stack->addWidget(m_placeholder);
    m_stack->addWidget(scroller);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_stack);

    connect(m_githubButton, &QPushButton::clicked, this, &SkillRegistryDetailView::openGitHub);
    connect(m_installButton, &QPushButton::clicked, this, &SkillRegistryDetailView::installOrShowLocal);
    connect(m_showLocalButton, &QPushButton::clicked, this, &SkillRegistryDetailView::installOrShowLocal);
    connect(m_rawButton, &QToolButton::toggled, this, &SkillRegistryDetailView::setShowRawMarkdown);

    connect(m_state, &WindowState::selectedRegistrySkillIDChanged, this, &SkillRegistryDetailView::selectionChanged);
    connect(m_registry, &RegistryModel::skillsChanged, this, &SkillRegistryDetailView::updatePage);
    connect(m_registry, &RegistryModel::installingChanged, this, &SkillRegistryDetailView::updateHeader);
    connect(m_store, &SkillsStore::skillsChanged, this, &SkillRegistryDetailView::updateHeader);
    connect(m_registry, &RegistryModel::previewLoaded, this, &SkillRegistryDetailView::updatePreview);
    connect(m_registry, &RegistryModel::previewLoadingChanged, this, &SkillRegistryDetailView::updatePreview);
    updatePage();
}

void SkillRegistryDetailView::setShowRawMarkdown(bool value) {
    if (value == m_showRawMarkdown)
        return;
    m_showRawMarkdown = value;
    (value ? m_rawButton : m_renderedButton)->setChecked(true);
    updatePreview();
}

void SkillRegistryDetailView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (event->spontaneous())
        return;
    if (const auto item = m_state->selectedRegistrySkill())
        m_registry->loadPreview(*item);
}

void SkillRegistryDetailView::selectionChanged() {
    updatePage();
    if (const auto item = m_state->selectedRegistrySkill())
        m_registry->loadPreview(*item);
}

void SkillRegistryDetailView::updatePage() {
    const auto item = m_state->selectedRegistrySkill();
    setWindowTitle(item ? item->name : QString());
    m_stack->setCurrentIndex(item ? 1 : 0);
    if (!item)
        return;
    m_nameLabel->setText(item->name);
    m_officialBadge->setVisible(item->isOfficial);
    m_githubButton->setVisible(
        item->githubURL(m_registry->registryClient()->endpoints().codeHostWebOrigin).has_value());
    m_sourceLabel->setText(item->source);
    m_installsLabel->setText(item->formattedInstalls() + u" installs"_s);
    m_auditLabel->setItem(*item);
    updateHeader();
    updatePreview();
}

void SkillRegistryDetailView::updateHeader() {
    const auto item = m_state->selectedRegistrySkill();
    if (!item)
        return;
    const bool installing = m_registry->installingIDs().contains(item->id);
    const bool local = m_registry->localSkill(*item).has_value();
    m_installSpinner->setVisible(installing);
    m_installButton->setVisible(!installing && !local);
    m_showLocalButton->setVisible(!installing && local);
}

void SkillRegistryDetailView::updatePreview() {
    const auto item = m_state->selectedRegistrySkill();
    if (!item)
        return;
    const auto text = m_registry->previewMarkdown().constFind(item->id);
    const bool hasText = text != m_registry->previewMarkdown().constEnd();
    const bool loading = m_registry->loadingPreviewIDs().contains(item->id);
    m_previewModePicker->setVisible(hasText);
    m_previewLoading->setVisible(loading);
    m_rawFrame->setVisible(!loading && hasText && m_showRawMarkdown);
    m_renderedPreview->setVisible(!loading && hasText && !m_showRawMarkdown);
    m_previewMissing->setVisible(!loading && !hasText);
    if (!hasText || loading || m_showRawMarkdown)
        m_frontMatterTable->setVisible(false);
    if (!hasText)
        return;
    // Only the visible form is filled, so switching items does not lay out a long text twice.
    if (m_showRawMarkdown) {
        if (m_rawText->text() != *text)
            m_rawText->setText(*text);
        return;
    }
    RegistrySkillFrontMatter document = RegistrySkillFrontMatter::split(*text);
    m_frontMatterTable->setFields(document.fields);
    m_frontMatterTable->setVisible(!loading && !document.fields.isEmpty());
    if (m_renderedPreview->markdown() != document.body)
        m_renderedPreview->setMarkdown(document.body);
}

void SkillRegistryDetailView::installOrShowLocal() {
    const auto item = m_state->selectedRegistrySkill();
    if (!item || m_registry->installingIDs().contains(item->id))
        return;
    if (const auto local = m_registry->localSkill(*item))
        m_state->showLocalSkill(*local);
    else
        m_state->setPendingInstallRegistrySkill(*item);
}

void SkillRegistryDetailView::openGitHub() {
    const auto item = m_state->selectedRegistrySkill();
    if (!item)
        return;
    const auto url = item->githubURL(m_registry->registryClient()->endpoints().codeHostWebOrigin);
    // Only web pages go to the browser; a configured origin of any other kind opens nothing.
    if (url && (url->scheme() == u"https"_s || url->scheme() == u"http"_s))
        QDesktopServices::openUrl(*url);
}
