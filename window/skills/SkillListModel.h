#pragma once

#include "core/skills/SkillItem.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QStringList>

// The rows of the skill list: the store's filtered skills, in their order. Everything a row shows beyond the skill
// itself (badges, pills) is read from the store by the delegate while painting, so a status change only needs a
// repaint, never a new row.
//
// `setSkills` changes the rows in place: removed skills leave, new ones are inserted where they belong, moved ones
// are moved, and rows that stay keep their model index. Selection, current row and scroll position of the view
// survive a reload that way, and a list of thousands of skills is never rebuilt.
class SkillListModel final : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { SkillRole = Qt::UserRole + 1, SkillIDRole };

    explicit SkillListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QStringList& skillIDs() const { return m_ids; }
    const SkillItem& skill(int row) const { return m_items.find(m_ids.at(row)).value(); }
    // -1 when no row shows that skill.
    int rowOf(const QString& skillID) const;

    void setSkills(const QList<SkillItem>& skills);
    // Statuses or the shown agents changed: every row repaints with what it shows now.
    void refreshAllRows();
    // Repaints the rows of these skills, where listed.
    void refreshRows(const QStringList& skillIDs);

private:
    void removeMissing(const QHash<QString, int>& wanted);
    void reorderTo(const QHash<QString, int>& wanted);
    void insertNew(const QStringList& ids);

    // Row order and values apart: moving rows then shifts small ids, not whole records.
    QStringList m_ids;
    QHash<QString, SkillItem> m_items;
};
