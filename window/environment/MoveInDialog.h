#pragma once

#include <QDialog>

class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class SkillsStore;

// Shows a plan before anything moves, and carries it out on confirmation: bringing the agents' own skill
// folders into the repository ("收编"), or making this computer's links match a manifest kept in the repository
// ("在这台电脑上恢复"). After the run the list shows what happened to each item.
class MoveInDialog final : public QDialog {
    Q_OBJECT

public:
    enum class Mode { moveIn, restore };

    MoveInDialog(SkillsStore* store, Mode mode, QWidget* parent = nullptr);

private:
    void showPlan();
    void confirm();

    SkillsStore* m_store;
    Mode m_mode;
    QComboBox* m_manifests = nullptr;
    QListWidget* m_list;
    QLabel* m_summary;
    QPushButton* m_confirm;
};
