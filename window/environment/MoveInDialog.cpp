#include "window/environment/MoveInDialog.h"

#include "core/fs/Paths.h"
#include "store/ActionFailure.h"
#include "store/MachineActions.h"
#include "store/MoveInActions.h"
#include "store/SkillsStore.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QString moveInLine(const MoveInItem& item, const QString& root) {
    QString line = MoveInItem::actionText(item.action) + QStringLiteral("  ") + FileSystem::displayName(item.name);
    if (!item.destination.isEmpty()) {
        const QString shown = item.destination.startsWith(root + QLatin1Char('/'))
                                  ? item.destination.mid(root.size() + 1)
                                  : item.destination;
        line += QStringLiteral(" → ") + FileSystem::displayName(shown);
    }
    QStringList agents;
    for (const MoveInPlace& place : item.places)
        agents.append(place.agentID);
    line += QCoreApplication::translate("MoveInDialog", "（") +
            agents.join(QCoreApplication::translate("MoveInDialog", "、")) +
            QCoreApplication::translate("MoveInDialog", "）");
    if (!item.reason.isEmpty())
        line += QCoreApplication::translate("MoveInDialog", "：") + item.reason;
    return line;
}

QString changeLine(const ManifestChange& change) {
    static const QHash<ManifestChange::Kind, QString> words{
        {ManifestChange::Kind::link, QCoreApplication::translate("MoveInDialog", "链接")},
        {ManifestChange::Kind::relink, QCoreApplication::translate("MoveInDialog", "改链")},
        {ManifestChange::Kind::unlink, QCoreApplication::translate("MoveInDialog", "移除")},
        {ManifestChange::Kind::conflict, QCoreApplication::translate("MoveInDialog", "冲突")},
        {ManifestChange::Kind::missingSkill, QCoreApplication::translate("MoveInDialog", "缺少技能")},
        {ManifestChange::Kind::missingPlace, QCoreApplication::translate("MoveInDialog", "缺少位置")},
    };
    QString line = words.value(change.kind) + QStringLiteral("  ") + change.skill + QStringLiteral(" @ ") +
                   FileSystem::displayName(change.place);
    if (!change.failure.isEmpty())
        line += QCoreApplication::translate("MoveInDialog", "：") + change.failure;
    else if (!change.message.isEmpty())
        line += QCoreApplication::translate("MoveInDialog", "：") + change.message;
    return line;
}

} // namespace

MoveInDialog::MoveInDialog(SkillsStore* store, Mode mode, QWidget* parent)
    : QDialog(parent)
    , m_store(store)
    , m_mode(mode) {
    const bool moveIn = mode == Mode::moveIn;
    setObjectName(moveIn ? QStringLiteral("moveInDialog") : QStringLiteral("restoreDialog"));
    setWindowTitle(moveIn ? tr("收编") : tr("在这台电脑上恢复"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    auto* intro =
        new QLabel(moveIn ? tr("以下条目将被收入仓库，原位置换成软链；不会删除任何内容。")
                          : tr("以下变更将使这台电脑的软链与所选清单一致；真实目录和你自己的链接不会被改动。"),
                   this);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    if (!moveIn) {
        m_manifests = new QComboBox(this);
        m_manifests->setObjectName(QStringLiteral("manifestChoice"));
        const QString folder = MachineActions::machinesFolder(store->skillsRootURL());
        try {
            for (const FileSystem::DirectoryEntry& entry : FileSystem::listDirectory(folder)) {
                if (entry.name.endsWith(QStringLiteral(".json")))
                    m_manifests->addItem(FileSystem::displayName(entry.name.chopped(5)),
                                         QString(folder + QLatin1Char('/') + entry.name));
            }
        } catch (const std::exception&) {
        }
        m_manifests->model()->sort(0);
        const int own = m_manifests->findText(MachineActions::hostName());
        if (own >= 0)
            m_manifests->setCurrentIndex(own);
        layout->addWidget(m_manifests);
        connect(m_manifests, &QComboBox::currentIndexChanged, this, &MoveInDialog::showPlan);
    }
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("planList"));
    layout->addWidget(m_list, 1);
    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("summaryLabel"));
    m_summary->setWordWrap(true);
    layout->addWidget(m_summary);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    m_confirm = buttons->addButton(moveIn ? tr("收编") : tr("恢复"), QDialogButtonBox::AcceptRole);
    m_confirm->setObjectName(QStringLiteral("confirmButton"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_confirm, &QPushButton::clicked, this, &MoveInDialog::confirm);
    resize(640, 420);
    showPlan();
}

void MoveInDialog::showPlan() {
    m_list->clear();
    const QString root = m_store->skillsRootURL();
    int actionable = 0;
    if (m_mode == Mode::moveIn) {
        const ActionResult<MoveInActions::Plan> planned = MoveInActions(*m_store).plan(SkillMoveIn::defaultGroup());
        const MoveInActions::Plan plan = planned.valueIfAny().value_or(MoveInActions::Plan{});
        for (const MoveInItem& item : plan.pending)
            m_list->addItem(tr("未完成  ") + moveInLine(item, root));
        for (const MoveInItem& item : plan.items) {
            m_list->addItem(moveInLine(item, root));
            actionable += item.action != MoveInItem::Action::ask ? 1 : 0;
        }
        actionable += int(plan.pending.size());
        m_summary->setText(!planned               ? planned.error()
                           : m_list->count() == 0 ? tr("各智能体目录里只有指向仓库的软链，无需收编。")
                                                  : tr("%1 项将被处理。").arg(actionable));
    } else {
        if (!m_manifests || m_manifests->currentIndex() < 0) {
            m_summary->setText(tr("仓库中还没有机器清单；先在另一台电脑上运行 corvala export。"));
            m_confirm->setEnabled(false);
            return;
        }
        MachineActions actions(*m_store);
        const ActionResult<MachineManifest> loaded = actions.read(m_manifests->currentData().toString());
        if (!loaded) {
            m_summary->setText(loaded.error());
            m_confirm->setEnabled(false);
            return;
        }
        for (const ManifestChange& change : actions.plan(loaded.value(), false)) {
            m_list->addItem(changeLine(change));
            actionable += change.isProblem() ? 0 : 1;
        }
        m_summary->setText(m_list->count() == 0 ? tr("软链已与清单一致。") : tr("%1 项将被处理。").arg(actionable));
    }
    m_confirm->setEnabled(actionable > 0);
}

void MoveInDialog::confirm() {
    m_confirm->setEnabled(false);
    m_list->clear();
    int failed = 0;
    if (m_mode == Mode::moveIn) {
        const ActionResult<MoveInActions::Run> answer = MoveInActions(*m_store).run(SkillMoveIn::defaultGroup());
        const MoveInActions::Run result = answer.valueIfAny().value_or(MoveInActions::Run{});
        const QString root = m_store->skillsRootURL();
        for (const QList<MoveInOutcome>* list : {&result.resumed, &result.outcomes}) {
            for (const MoveInOutcome& outcome : *list) {
                const bool asked = outcome.item.action == MoveInItem::Action::ask;
                failed += !asked && !outcome.done ? 1 : 0;
                QString line = (asked          ? tr("未改动  ")
                                : outcome.done ? tr("完成  ")
                                               : tr("失败  ")) +
                               moveInLine(outcome.item, root);
                for (const QString& note : outcome.notes)
                    line += tr("；") + note;
                if (!outcome.failure.isEmpty())
                    line += tr("；") + outcome.failure;
                m_list->addItem(line);
            }
        }
        if (const std::optional<QString> error = failureText(answer))
            m_summary->setText(*error);
        else
            m_summary->setText(failed ? tr("%1 项未能完成。").arg(failed) : tr("收编完成。"));
        return;
    }
    MachineActions actions(*m_store);
    const ActionResult<MachineManifest> loaded = actions.read(m_manifests->currentData().toString());
    if (!loaded) {
        m_summary->setText(loaded.error());
        return;
    }
    QList<ManifestChange> changes = actions.plan(loaded.value(), false);
    actions.apply(changes);
    for (const ManifestChange& change : changes) {
        failed += change.isProblem() || !change.failure.isEmpty() ? 1 : 0;
        m_list->addItem((change.done ? tr("完成  ") : tr("未改动  ")) + changeLine(change));
    }
    m_summary->setText(failed ? tr("%1 项有冲突或未能完成。").arg(failed) : tr("已恢复。"));
}
