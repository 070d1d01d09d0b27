#pragma once

#include "cli/Arguments.h"
#include "cli/Output.h"
#include "store/ActionFailure.h"
#include "store/SkillsStore.h"

#include <QJsonObject>
#include <QStringList>

#include <functional>
#include <memory>

class AppEnvironment;
class PlatformServices;
struct SkillItem;
struct SymlinkStatus;

// What every command works with: the store built exactly as the window builds it, the output streams and the
// --json switch. The store exists only once `open` was called, so help and usage errors need no repository.
class CommandContext {
public:
    CommandContext(Output& output, bool json);
    // Lets background git, clone and install work end before the store goes, so no thread outlives its data.
    ~CommandContext();
    CommandContext(const CommandContext&) = delete;
    CommandContext& operator=(const CommandContext&) = delete;

    // `scope`: what the command shows beyond skills and links (git state, SKILL.md bodies), so each reload reads it.
    void open(bool enableWatcher, ReloadScope scope);
    SkillsStore& store() const { return *m_store; }
    Output& output() const { return m_output; }
    bool json() const { return m_json; }

    // Refuses with the store's project list error, so a command that lists or changes projects fails with it
    // instead of acting on an empty list.
    void requireProjectList() const;

    // The lines an action's answer fails with (`failureText`): none when it succeeded.
    template <typename T> static QStringList failuresOf(const ActionResult<T>& result) {
        if (const std::optional<QString> text = failureText(result))
            return {*text};
        return {};
    }

    // Spins the event loop until `done` holds, looking again each time the store emits `signal`. Every
    // asynchronous store action ends by changing the field that signal reports.
    using StoreSignal = void (SkillsStore::*)();
    void waitUntil(StoreSignal signal, const std::function<bool()>& done);

    // Waits for the background git inspections already started and delivers their results, so `gitStatus`
    // holds what the last reload found and no late answer overwrites what an action writes next.
    void settleBackgroundWork();

    // The skills --group (all without it) and --search pick, narrowed as the skill list narrows its search.
    QList<SkillItem> filteredSkills(const Arguments& arguments) const;

    // An absolute, standardised path; a relative one is taken from the current directory, "~" is the home.
    // Throws UsageError for an empty or blank word.
    static QString absolutePath(const QString& path);

    // Prints the outcome of an action: in JSON `{"ok", "messages"}` plus `extra`; in text the failure lines on
    // standard error. Returns the exit status: 0 when `failures` is empty, 1 otherwise.
    int finishAction(const QStringList& failures, const QJsonObject& extra = {});

    // The colour a status is shown in.
    static Output::Tone statusTone(const SymlinkStatus& status);

private:
    Output& m_output;
    bool m_json;
    std::unique_ptr<PlatformServices> m_platformServices;
    std::unique_ptr<AppEnvironment> m_environment;
    SkillsStore* m_store = nullptr;
};
