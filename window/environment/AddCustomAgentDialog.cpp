#include "window/environment/AddCustomAgentDialog.h"

#include "core/agents/AgentCatalogue.h"
#include "store/SkillsStore.h"
#include "window/shared/ErrorAlert.h"
#include "window/shared/PathInput.h"
#include "window/shared/ProminentButton.h"
#include "window/shared/SecondaryText.h"
#include "window/shared/Style.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>

namespace {

QLabel* fieldCaption(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont font = Style::font(Style::TextStyle::caption);
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    return label;
}

QLineEdit* field(const QString& placeholder, const QString& objectName, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(objectName);
    edit->setPlaceholderText(placeholder);
    edit->setClearButtonEnabled(false);
    return edit;
}

} // namespace

AddCustomAgentDialog::AddCustomAgentDialog(SkillsStore* store, QWidget* parent)
    : QDialog(parent)
    , m_store(store)
    , m_knownAgents(new QComboBox(this))
    , m_displayName(field(tr("例如：Cursor"), QStringLiteral("displayNameField"), this))
    , m_shortLabel(field(tr("例如：Cu"), QStringLiteral("shortLabelField"), this))
    , m_directoryPath(field(tr("例如：~/.cursor/skills"), QStringLiteral("directoryPathField"), this))
    , m_ignoredEntries(field(tr("例如：.system"), QStringLiteral("ignoredEntriesField"), this))
    , m_extraFolders(field(tr("例如：~/.agents/skills"), QStringLiteral("extraFoldersField"), this))
    , m_addButton(new ProminentButton(tr("添加"), this)) {
    setWindowTitle(tr("添加自定义 Agent 目标"));
    setFixedWidth(440);

    auto* title = new QLabel(windowTitle(), this);
    title->setObjectName(QStringLiteral("dialogTitle"));
    QFont titleFont = Style::font(Style::TextStyle::title3);
    titleFont.setBold(true);
    title->setFont(titleFont);
    auto* explanation =
        new QLabel(tr("填写自定义 AI 编程智能体的名称、紧凑徽章缩写（1~2 个字符）及其全局 skills 目录路径。"), this);
    explanation->setObjectName(QStringLiteral("dialogExplanation"));
    explanation->setWordWrap(true);
    explanation->setFont(Style::font(Style::TextStyle::caption));
    SecondaryText::apply(explanation, palette());

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(14);
    layout->addWidget(title);
    layout->addWidget(explanation);

    auto* choose = new QPushButton(tr("选择…"), this);
    choose->setObjectName(QStringLiteral("chooseDirectoryButton"));
    auto* pathLine = new QHBoxLayout;
    pathLine->setSpacing(8);
    pathLine->addWidget(m_directoryPath, 1);
    pathLine->addWidget(choose);

    const auto addField = [&](const QString& caption, QWidget* input, QLayout* line = nullptr) {
        auto* block = new QVBoxLayout;
        block->setSpacing(6);
        block->addWidget(fieldCaption(caption, this));
        if (line)
            block->addLayout(line);
        else
            block->addWidget(input);
        layout->addLayout(block);
    };
    m_knownAgents->setObjectName(QStringLiteral("knownAgentPicker"));
    m_knownAgents->addItem(tr("不使用，手动填写"));
    const QString home = m_store->settingsStore()->homeDirectory();
    const QList<CatalogueAgent> found = AgentCatalogue::detected(home, m_store->allAgentTargets());
    for (const CatalogueAgent& agent : found)
        m_knownAgents->addItem(agent.displayName + tr("（已检测到）"), agent.id);
    for (const CatalogueAgent& agent : AgentCatalogue::all()) {
        if (!found.contains(agent))
            m_knownAgents->addItem(agent.displayName, agent.id);
    }
    addField(tr("已知 Agent（可选）"), m_knownAgents);
    addField(tr("名称"), m_displayName);
    addField(tr("缩写徽章（最多 2 个字符）"), m_shortLabel);
    addField(tr("Skills 目录路径"), m_directoryPath, pathLine);
    addField(tr("忽略条目名称（可选，逗号分隔）"), m_ignoredEntries);
    addField(tr("也会读取的其他目录（可选，逗号分隔）"), m_extraFolders);

    auto* cancel = new QPushButton(tr("取消"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setAutoDefault(false);
    m_addButton->setObjectName(QStringLiteral("addButton"));
    m_addButton->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(m_addButton);
    layout->addLayout(buttons);

    connect(m_shortLabel, &QLineEdit::textChanged, this, [this](const QString& text) {
        const QString cut = cutBadge(text);
        if (cut != text)
            m_shortLabel->setText(cut);
    });
    for (QLineEdit* edit : {m_displayName, m_shortLabel, m_directoryPath})
        connect(edit, &QLineEdit::textChanged, this, &AddCustomAgentDialog::updateAddButton);
    connect(choose, &QPushButton::clicked, this, &AddCustomAgentDialog::chooseDirectory);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_addButton, &QPushButton::clicked, this, &AddCustomAgentDialog::add);
    connect(m_knownAgents, &QComboBox::activated, this,
            [this](int index) { pickKnownAgent(m_knownAgents->itemData(index).toString()); });
    updateAddButton();
}

void AddCustomAgentDialog::pickKnownAgent(const QString& catalogueID) {
    const CatalogueAgent* agent = AgentCatalogue::find(catalogueID);
    if (!agent)
        return;
    const QString home = m_store->settingsStore()->homeDirectory();
    m_knownAgents->setCurrentIndex(m_knownAgents->findData(catalogueID));
    m_displayName->setText(agent->displayName);
    m_shortLabel->setText(agent->shortLabel);
    m_directoryPath->setText(agent->skillsDirectory(home));
    m_extraFolders->setText(agent->extraReadDirectories(home).join(QStringLiteral(", ")));
}

QString AddCustomAgentDialog::cutBadge(const QString& text) {
    // Characters as the user sees them: an emoji or an accented letter made of several code units is one.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    qsizetype secondEnd = -1;
    while (graphemes.toNextBoundary() != -1) {
        ++count;
        if (count == 2)
            secondEnd = graphemes.position();
    }
    return count >= 3 ? text.left(secondEnd) : text;
}

QSet<QString> AddCustomAgentDialog::ignoredEntryNames(const QString& text) {
    QSet<QString> names;
    for (const QString& piece : text.split(QLatin1Char(','))) {
        const QString name = piece.trimmed();
        if (!name.isEmpty())
            names.insert(name);
    }
    return names;
}

void AddCustomAgentDialog::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        SecondaryText::refresh(this);
}

void AddCustomAgentDialog::updateAddButton() {
    m_addButton->setEnabled(!m_displayName->text().trimmed().isEmpty() && !m_shortLabel->text().trimmed().isEmpty() &&
                            !m_directoryPath->text().trimmed().isEmpty());
}

void AddCustomAgentDialog::chooseDirectory() {
    if (const std::optional<QString> chosen = m_store->environmentActions().pickCustomAgentDirectory())
        m_directoryPath->setText(*chosen);
}

void AddCustomAgentDialog::add() {
    QStringList extraFolders;
    for (const QString& piece : m_extraFolders->text().split(QLatin1Char(','))) {
        if (!piece.trimmed().isEmpty())
            extraFolders.append(directoryPathFromInput(piece));
    }
    ErrorAlert::of(*m_store).report(m_store->environmentActions().addCustomAgent(
        m_displayName->text(), m_shortLabel->text(), directoryPathFromInput(m_directoryPath->text()),
        ignoredEntryNames(m_ignoredEntries->text()), extraFolders));
    accept();
}
