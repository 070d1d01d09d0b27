#pragma once

#include "core/registry/RegistrySkillItem.h"
#include "core/skills/SkillReview.h"

#include <QDialog>
#include <QSet>

#include <optional>

class QCheckBox;
class QHBoxLayout;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class QWidget;
class RegistryAuditLabel;
class SkillsStore;

// Asks where a registry skill goes (the group) and which agents get it at once, then hands the install to the
// store and closes; the install's progress and result show in the registry screens. When it appears it fetches
// the skill into a temporary folder and shows the review of it and its files; with findings the button reads
// "仍然安装", and a high finding needs the confirmation box ticked. The install then takes exactly the reviewed
// content (a source that changed since is refused); one started before the review arrived refuses high findings. Opened with `open()` by the
// registry list whenever the store holds a pending install; deletes itself when closed.
class InstallRegistrySkillDialog final : public QDialog {
    Q_OBJECT

public:
    InstallRegistrySkillDialog(SkillsStore* store, RegistrySkillItem item, QWidget* parent = nullptr);

    const RegistrySkillItem& item() const { return m_item; }
    QString groupName() const;
    const QSet<QString>& selectedTargetIDs() const { return m_selectedTargetIDs; }
    const std::optional<SkillReview>& review() const { return m_review; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuildGroupButtons();
    void rebuildAgentCheckBoxes();
    void updateStartButton();
    void startInstall();
    void showReview(const std::optional<SkillReview>& review, const QString& error);

    SkillsStore* m_store;
    RegistrySkillItem m_item;
    QSet<QString> m_selectedTargetIDs;
    bool m_appeared = false;
    QLineEdit* m_groupField;
    QScrollArea* m_groupScroller;
    QWidget* m_groupButtonsArea;
    QHBoxLayout* m_groupButtons;
    QWidget* m_agentSection;
    QVBoxLayout* m_agentCheckBoxes;
    QWidget* m_reviewSection;
    QCheckBox* m_riskConfirmation;
    RegistryAuditLabel* m_auditLabel = nullptr;
    std::optional<SkillReview> m_review;
    QPushButton* m_cancelButton;
    QPushButton* m_startButton;
};
