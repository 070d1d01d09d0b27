#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class SkillsStore;

// "镜像与代理" on the environment screen: the registry, code-host and raw-file addresses, kept in the preferences.
// A field whose environment variable is set shows that value and cannot be edited here, since the variable wins.
// "测试连接" asks each address in effect (or typed) whether it answers.
class MirrorsSection final : public QWidget {
    Q_OBJECT

public:
    explicit MirrorsSection(SkillsStore* store, QWidget* parent = nullptr);

private:
    struct Field {
        QLineEdit* edit = nullptr;
        QLabel* note = nullptr;
        const char* variable = nullptr;
    };

    void load();
    void save();
    void test();

    SkillsStore* m_store;
    Field m_registry;
    Field m_codeHost;
    Field m_raw;
    QPushButton* m_saveButton;
    QPushButton* m_testButton;
    QLabel* m_status;
};
