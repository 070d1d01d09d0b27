#pragma once

#include <QPointer>
#include <QWidget>

#include <chrono>

class AgentDetailView;
class QLabel;
class QPushButton;
class SkillsStore;
class WindowState;

// The detail column for the environment item, or the page of the agent selected in its list: setting up a new machine (starter repository, an existing folder,
// a clone), how to move old skills into the repository by hand, and a ready-made prompt that asks an AI agent to
// do it. The prompt is rebuilt whenever the root or the agent targets change; copying it shows "已复制 Prompt"
// for a moment.
class EnvironmentDetailView final : public QWidget {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds copiedStateDuration{1800};

    explicit EnvironmentDetailView(SkillsStore* store, WindowState* state, QWidget* parent = nullptr);

    bool isPromptCopied() const { return m_copiedPrompt; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void copyPrompt();
    void setCopiedPrompt(bool copied);
    void showAgentPage();

    SkillsStore* m_store;
    WindowState* m_state;
    bool m_copiedPrompt = false;
    QPushButton* m_bootstrapButton;
    QPushButton* m_copyButton;
    QLabel* m_prompt;
    QWidget* m_guide = nullptr;
    QPointer<AgentDetailView> m_agentPage;
};
