#pragma once

#include <QString>
#include <QWidget>

class QVBoxLayout;
class SkillsStore;
class WindowState;

// The detail's "来源" section for one skill: where a recorded skill came from, what the last check found, and
// the update (查看变更 shows what changes; 更新 or 覆盖本地修改 asks for that preview first and applies it on the
// second click, so the folder is replaced only once the user has seen the changes). A skill without a record
// offers to adopt a source instead. It redraws itself from the store and its source actions, so the detail view
// only places it.
class SkillSourceSection final : public QWidget {
    Q_OBJECT

public:
    SkillSourceSection(SkillsStore* store, WindowState* state, QString folder, QWidget* parent = nullptr);

private:
    void rebuild();
    void buildRecorded(QVBoxLayout* stack);
    void buildUnrecorded(QVBoxLayout* stack);

    SkillsStore* m_store;
    WindowState* m_state;
    QString m_folder;
    QWidget* m_content = nullptr;
    QString m_adoptSource; // kept across redraws while the user types
    QString m_adoptSkillId;
};
