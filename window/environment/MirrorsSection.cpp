#include "window/environment/MirrorsSection.h"

#include "store/MirrorActions.h"
#include "store/SkillsStore.h"
#include "window/shared/SecondaryText.h"
#include "window/shared/Style.h"

#include <QFutureWatcher>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace {

void setTextColour(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

} // namespace

MirrorsSection::MirrorsSection(SkillsStore* store, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
    , m_saveButton(new QPushButton(tr("保存"), this))
    , m_testButton(new QPushButton(tr("测试连接"), this))
    , m_status(Style::plainLabel(QStringLiteral("mirrorStatus"), Style::font(Style::TextStyle::caption), this)) {
    setObjectName(QStringLiteral("mirrorsSection"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(SecondaryText::sectionHeader(tr("镜像与代理"), QStringLiteral("mirrorsSectionHeader"), this));
    QLabel* caption = Style::plainLabel(QStringLiteral("mirrorsCaption"), Style::font(Style::TextStyle::caption), this);
    caption->setWordWrap(true);
    caption->setText(tr("访问 skills.sh 或 GitHub 较慢时，可改用镜像地址；留空即使用默认地址。"));
    SecondaryText::apply(caption, palette());
    layout->addWidget(caption);

    const RegistryEndpoints defaults = RegistryEndpoints::defaults();
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(4);
    int row = 0;
    const auto addField = [&](Field& field, const QString& title, const QString& objectName, const QString& fallback,
                              const char* variable) {
        QLabel* label =
            Style::plainLabel(objectName + QStringLiteral("Label"), Style::font(Style::TextStyle::callout), this);
        label->setText(title);
        field.edit = new QLineEdit(this);
        field.edit->setObjectName(objectName);
        field.edit->setPlaceholderText(fallback);
        field.edit->setClearButtonEnabled(true);
        field.variable = variable;
        field.note =
            Style::plainLabel(objectName + QStringLiteral("Note"), Style::font(Style::TextStyle::caption2), this);
        field.note->setWordWrap(true);
        SecondaryText::apply(field.note, palette());
        grid->addWidget(label, row, 0);
        grid->addWidget(field.edit, row, 1);
        grid->addWidget(field.note, row + 1, 1);
        row += 2;
    };
    addField(m_registry, tr("技能市场"), QStringLiteral("registryMirrorField"), defaults.registryBaseURL,
             RegistryEndpoints::registryVariable);
    addField(m_codeHost, tr("代码托管"), QStringLiteral("codeHostMirrorField"), defaults.codeHostWebOrigin,
             RegistryEndpoints::codeHostVariable);
    addField(m_raw, tr("原始文件"), QStringLiteral("rawMirrorField"), defaults.codeHostRawOrigin,
             RegistryEndpoints::rawVariable);
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);

    m_saveButton->setObjectName(QStringLiteral("saveMirrorsButton"));
    m_testButton->setObjectName(QStringLiteral("testMirrorsButton"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_saveButton);
    buttons->addWidget(m_testButton);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    m_status->setWordWrap(true);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_status);

    connect(m_saveButton, &QPushButton::clicked, this, &MirrorsSection::save);
    connect(m_testButton, &QPushButton::clicked, this, &MirrorsSection::test);
    load();
}

void MirrorsSection::load() {
    const RegistryEndpoints mirrors = m_store->settingsStore()->mirrors();
    const RegistryEndpoints effective = RegistryEndpoints::resolve(mirrors);
    for (auto [field, stored, inEffect] :
         {std::tuple{&m_registry, mirrors.registryBaseURL, effective.registryBaseURL},
          std::tuple{&m_codeHost, mirrors.codeHostWebOrigin, effective.codeHostWebOrigin},
          std::tuple{&m_raw, mirrors.codeHostRawOrigin, effective.codeHostRawOrigin}}) {
        field->edit->setText(stored);
        const bool overridden = RegistryEndpoints::overriddenByEnvironment(field->variable);
        field->edit->setEnabled(!overridden);
        field->note->setVisible(overridden);
        if (overridden)
            field->note->setText(tr("由环境变量 %1 决定：%2").arg(QString::fromLatin1(field->variable), inEffect));
    }
}

void MirrorsSection::save() {
    RegistryEndpoints mirrors;
    mirrors.registryBaseURL = m_registry.edit->text();
    mirrors.codeHostWebOrigin = m_codeHost.edit->text();
    mirrors.codeHostRawOrigin = m_raw.edit->text();
    const ActionResult<RegistryEndpoints> result = MirrorActions::apply(*m_store, mirrors);
    setTextColour(m_status, result ? Style::secondary(palette()) : Style::red(palette()));
    m_status->setText(result ? tr("已保存，新的请求将使用这些地址") : result.error());
    if (result)
        load();
}

void MirrorsSection::test() {
    // What is typed is what gets tested, before it is saved; a blank field tests the address in effect.
    RegistryEndpoints typed;
    typed.registryBaseURL = m_registry.edit->text();
    typed.codeHostWebOrigin = m_codeHost.edit->text();
    typed.codeHostRawOrigin = m_raw.edit->text();
    for (const QString& address : {typed.registryBaseURL, typed.codeHostWebOrigin, typed.codeHostRawOrigin}) {
        if (const auto problem = RegistryEndpoints::mirrorProblem(address)) {
            setTextColour(m_status, Style::red(palette()));
            m_status->setText(*problem);
            return;
        }
    }
    const RegistryEndpoints endpoints = RegistryEndpoints::resolve(typed);
    const QStringList titles{tr("技能市场"), tr("代码托管"), tr("原始文件")};
    const QStringList addresses{endpoints.registryBaseURL, endpoints.codeHostWebOrigin, endpoints.codeHostRawOrigin};
    const QList<QFuture<RegistryClient::Probe>> probes = MirrorActions::test(*m_store, endpoints);
    m_testButton->setEnabled(false);
    setTextColour(m_status, Style::secondary(palette()));
    m_status->setText(tr("正在测试连接…"));
    auto lines = std::make_shared<QStringList>(QStringList{QString(), QString(), QString()});
    auto pending = std::make_shared<int>(int(probes.size()));
    for (qsizetype index = 0; index < probes.size(); ++index) {
        auto* watcher = new QFutureWatcher<RegistryClient::Probe>(this);
        connect(watcher, &QFutureWatcherBase::finished, this, [=, this] {
            watcher->deleteLater();
            const QFuture<RegistryClient::Probe> future = watcher->future();
            const RegistryClient::Probe probe =
                future.resultCount() > 0 ? future.result() : RegistryClient::Probe{false, tr("已取消")};
            (*lines)[index] = titles.at(index) + tr("：") + addresses.at(index) + QStringLiteral("  ") +
                              (probe.reached ? tr("可以连接（") : tr("无法连接（")) + probe.text + tr("）");
            if (--*pending == 0) {
                m_status->setText(lines->join(QLatin1Char('\n')));
                m_testButton->setEnabled(true);
            }
        });
        watcher->setFuture(probes.at(index));
    }
}
