#include "window/registry/RegistryAuditLabel.h"

#include "core/registry/RegistryClient.h"
#include "store/RegistryModel.h"
#include "store/SkillsStore.h"
#include "window/shared/Style.h"

#include <QPointer>

using namespace Qt::StringLiterals;

RegistryAuditLabel::RegistryAuditLabel(SkillsStore* store, QWidget* parent)
    : QLabel(parent)
    , m_store(store) {
    setObjectName(u"registryAudits"_s);
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setFont(Style::font(Style::TextStyle::caption));
    hide();
}

void RegistryAuditLabel::setItem(const RegistrySkillItem& item) {
    if (item.id == m_itemID)
        return;
    m_itemID = item.id;
    m_audits.clear();
    setText(QString());
    hide();
    QPointer<RegistryAuditLabel> guard(this);
    RegistryModel::of(*m_store).registryClient()->fetchAudits(item).then(this, [guard, id = item.id](const QList<ScannerAudit>& audits) {
        if (guard)
            guard->present(id, audits);
    });
}

void RegistryAuditLabel::present(const QString& itemID, const QList<ScannerAudit>& audits) {
    if (itemID != m_itemID)
        return;
    m_audits = audits;
    setText(describe(audits));
    setVisible(!audits.isEmpty());
}

QString RegistryAuditLabel::describe(const QList<ScannerAudit>& audits) {
    if (audits.isEmpty())
        return {};
    // The scanners' own grades, said to be theirs: they judged what the registry holds, not this copy.
    QStringList lines{tr("skills.sh 提供的外部扫描结果（仅供参考）：")};
    for (const ScannerAudit& audit : audits) {
        QString line = audit.displayName() + tr("：") + audit.risk;
        if (audit.alerts)
            line += tr("，%1 条提示").arg(*audit.alerts);
        if (audit.score)
            line += tr("，评分 %1").arg(*audit.score);
        // The day in UTC, the same on every machine.
        line += audit.analyzedAt.isValid() ? tr("（%1 扫描）").arg(audit.analyzedAt.toUTC().toString(u"yyyy-MM-dd"_s))
                                           : tr("（扫描日期不详）");
        lines.append(line);
    }
    return lines.join(u'\n');
}
