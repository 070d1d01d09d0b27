#include "window/plugins/PluginDetailView.h"

#include "store/PluginModel.h"
#include "store/SkillsStore.h"
#include "window/shared/EmptyStatePanel.h"
#include "window/shared/ErrorAlert.h"
#include "window/shared/SecondaryText.h"
#include "window/shared/Style.h"
#include "window/shared/ToggleSwitch.h"
#include "window/shell/WindowState.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// A label that forwards its clicks to the switch beside it, as the text of a check box does.
class SwitchLabel final : public QLabel {
public:
    SwitchLabel(ToggleSwitch* target, QWidget* parent)
        : QLabel(parent)
        , m_target(target) {}

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        QLabel::mouseReleaseEvent(event);
        if (m_target->isEnabled())
            m_target->click();
    }

private:
    ToggleSwitch* m_target;
};

} // namespace

PluginDetailView::PluginDetailView(SkillsStore* store, WindowState* state, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
    , m_state(state)
    , m_stack(new QStackedWidget(this))
    , m_emptyState(new EmptyStatePanel(m_stack))
    , m_content(new QWidget(m_stack)) {
    setObjectName(QStringLiteral("pluginDetailView"));

    m_emptyState->setObjectName(QStringLiteral("emptyState"));
    m_emptyState->setIconName(QStringLiteral("application-x-addon"));
    m_emptyState->setTitle(tr("请选择一个插件"));
    m_emptyState->setDescription(tr("从左侧列表选择插件以查看配置文件与开关状态"));

    QFont nameFont = Style::font(Style::TextStyle::title2);
    nameFont.setBold(true);
    m_name = Style::plainLabel(QStringLiteral("pluginName"), nameFont, m_content);
    m_name->setWordWrap(true);
    m_subtitle = Style::plainLabel(QStringLiteral("pluginSubtitle"), Style::monospacedFont(Style::TextStyle::caption),
                                   m_content);
    m_subtitle->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_subtitle->setWordWrap(true);
    m_switch = new ToggleSwitch(m_content);
    m_switch->setObjectName(QStringLiteral("pluginSwitch"));
    m_switchLabel = new SwitchLabel(m_switch, m_content);
    m_switchLabel->setObjectName(QStringLiteral("pluginSwitchLabel"));

    auto* titleBlock = new QVBoxLayout;
    titleBlock->setSpacing(4);
    titleBlock->addWidget(m_name);
    titleBlock->addWidget(m_subtitle);
    auto* headerLine = new QHBoxLayout;
    headerLine->setSpacing(8);
    headerLine->addLayout(titleBlock, 1);
    headerLine->addWidget(m_switch, 0, Qt::AlignVCenter);
    headerLine->addWidget(m_switchLabel, 0, Qt::AlignVCenter);

    auto* divider = new QFrame(m_content);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);

    auto* configHeading =
        Style::plainLabel(QStringLiteral("configHeading"), Style::font(Style::TextStyle::headline), m_content);
    configHeading->setText(tr("配置文件路径"));
    m_configPath =
        Style::plainLabel(QStringLiteral("configPath"), Style::monospacedFont(Style::TextStyle::caption), m_content);
    m_configPath->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_configPath->setWordWrap(true);
    m_revealButton = new QPushButton(QIcon::fromTheme(QStringLiteral("folder")), tr("在 Finder 中显示"), m_content);
    m_revealButton->setObjectName(QStringLiteral("revealConfigButton"));
    auto* pathLine = new QHBoxLayout;
    pathLine->addWidget(m_configPath, 1);
    pathLine->addWidget(m_revealButton, 0, Qt::AlignVCenter);
    auto* configBlock = new QVBoxLayout;
    configBlock->setSpacing(8);
    configBlock->addWidget(configHeading);
    configBlock->addLayout(pathLine);

    m_marketplaceBlock = new QWidget(m_content);
    m_marketplaceBlock->setObjectName(QStringLiteral("marketplaceBlock"));
    auto* marketHeading = Style::plainLabel(QStringLiteral("marketplaceHeading"),
                                            Style::font(Style::TextStyle::headline), m_marketplaceBlock);
    marketHeading->setText(tr("来源市场"));
    m_marketplace = Style::plainLabel(QStringLiteral("marketplace"), Style::monospacedFont(Style::TextStyle::body),
                                      m_marketplaceBlock);
    m_marketplace->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* marketLayout = new QVBoxLayout(m_marketplaceBlock);
    marketLayout->setContentsMargins(0, 0, 0, 0);
    marketLayout->setSpacing(6);
    marketLayout->addWidget(marketHeading);
    marketLayout->addWidget(m_marketplace);

    auto* contentLayout = new QVBoxLayout(m_content);
    contentLayout->setContentsMargins(24, 24, 24, 24);
    contentLayout->setSpacing(18);
    contentLayout->addLayout(headerLine);
    contentLayout->addWidget(divider);
    contentLayout->addLayout(configBlock);
    contentLayout->addWidget(m_marketplaceBlock);
    contentLayout->addStretch(1);
    for (QLabel* label : {m_subtitle, m_configPath, m_marketplace})
        SecondaryText::apply(label, palette());

    m_stack->addWidget(EmptyStatePanel::centred(m_emptyState, m_stack));
    m_stack->addWidget(m_content);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_stack);

    connect(m_switch, &ToggleSwitch::clicked, this, &PluginDetailView::switchClicked);
    connect(m_revealButton, &QPushButton::clicked, this, [this] {
        if (const std::optional<PluginItem> plugin = m_state->selectedPlugin())
            m_store->environmentActions().revealInFileManager(plugin->configURL, ErrorAlert::of(*m_store).reporter());
    });
    connect(&PluginModel::of(*store), &PluginModel::pluginsChanged, this, &PluginDetailView::refresh);
    connect(m_state, &WindowState::selectedPluginIDChanged, this, &PluginDetailView::refresh);
    refresh();
}

void PluginDetailView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        SecondaryText::refresh(this);
}

void PluginDetailView::refresh() {
    const std::optional<PluginItem> plugin = m_state->selectedPlugin();
    if (!plugin) {
        setWindowTitle(QString());
        m_stack->setCurrentIndex(0);
        return;
    }
    setWindowTitle(plugin->displayName);
    m_name->setText(plugin->displayName);
    m_subtitle->setText(pluginProviderDisplayName(plugin->provider) + QStringLiteral(" · ") + plugin->pluginKey);
    m_switch->setChecked(plugin->isEnabled);
    m_switchLabel->setText(plugin->isEnabled ? tr("已启用") : tr("已禁用"));
    m_configPath->setText(plugin->configURL);
    m_marketplaceBlock->setVisible(plugin->marketplace.has_value());
    m_marketplace->setText(plugin->marketplace.value_or(QString()));
    m_stack->setCurrentIndex(1);
}

// The switch has already flipped itself; the store writes the file and re-reads it, and the switch then shows
// the file's value. A failed write changes nothing in the list, so no change signal would come: redraw anyway.
void PluginDetailView::switchClicked() {
    if (const std::optional<PluginItem> plugin = m_state->selectedPlugin()) {
        ErrorAlert::of(*m_store).report(PluginModel::of(*m_store).setPluginEnabled(m_switch->isChecked(), *plugin));
    }
    refresh();
}
