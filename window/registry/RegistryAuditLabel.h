#pragma once

#include "core/registry/RegistrySkillItem.h"
#include "core/registry/SkillAudit.h"

#include <QLabel>

class SkillsStore;

// What outside scanners reported for a registry skill, asked of the registry's audit service when an item is set
// and shown under a title naming where it comes from, each scanner with its date. Hidden while nothing is known:
// a missing or failed answer never holds anything up.
class RegistryAuditLabel final : public QLabel {
    Q_OBJECT
public:
    RegistryAuditLabel(SkillsStore* store, QWidget* parent);

    // Asks again only for another item.
    void setItem(const RegistrySkillItem& item);
    const QList<ScannerAudit>& audits() const { return m_audits; }

    static QString describe(const QList<ScannerAudit>& audits);

private:
    void present(const QString& itemID, const QList<ScannerAudit>& audits);

    SkillsStore* m_store;
    QString m_itemID;
    QList<ScannerAudit> m_audits;
};
