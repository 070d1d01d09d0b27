#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;
class SkillsStore;
class WindowState;

// Clones a skills repository from a git address into a local folder and makes it the repository. Shown while
// the window state's `isShowingCloneDialog` is true and closed when it turns false (cancel, or a clone that
// succeeded); a failed clone leaves it open with its inputs. An empty destination means the default repository folder.
class CloneRepositoryDialog final : public QDialog {
    Q_OBJECT

public:
    explicit CloneRepositoryDialog(SkillsStore* store, WindowState* state, QWidget* parent = nullptr);

    // Where a clone from these inputs goes: the typed folder, or the default root when none was typed.
    QString destination() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void updateCloneButton();
    void startClone();

    SkillsStore* m_store;
    WindowState* m_state;
    QLineEdit* m_remoteURL;
    QLineEdit* m_destinationPath;
    QPushButton* m_cloneButton;
    bool m_destinationFilled = false;
};
