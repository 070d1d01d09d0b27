#pragma once

#include "core/base/CorvalaError.h"
#include "core/config/SkillSwitch.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// The switches agents keep in their own settings files to turn one skill off without touching its folder, read
// and written without disturbing anything else in the file. One format per agent file (which agent reads which
// file, and where each fact comes from, is in core/agents/AgentSwitches). Reads are strict where the agent is
// strict; JSON files whose agent accepts comments are read with their comments (and, where accepted, trailing
// commas) blanked out byte for byte, so every span still points into the original bytes and an edit keeps them.
// Every write changes exactly one entry, is read back and compared before it lands, and goes through
// `SharedFile::edit` (lock, re-read, atomic write to the file the links lead to); anything else is refused with
// `SkillSwitchError` and the file is left as it was.
namespace SkillSwitch {

struct File {
    Format format = Format::claudeSkillOverrides;
    QString path;
    bool exists = false;
    QList<Rule> rules;
    // Why the file could not be read; its switches are then unknown.
    QString problem;

    // The entry deciding for a skill of `name` whose SKILL.md is `realSkillFile` (links resolved); nothing when
    // no entry applies (or the file is unreadable).
    std::optional<Verdict> verdictFor(const QString& name, const QString& realSkillFile) const;
};

// The file's switches; never throws (a problem is kept in `problem`).
File read(Format format, const QString& path);
// The same from bytes already read.
File parse(Format format, const QString& path, const QByteArray& bytes);

// `bytes` with one skill's switch set to `target` (State::on removes the entries that turn it off), or the same
// bytes when nothing needs to change. Throws SkillSwitchError when the file cannot be read or the edit cannot be
// made keeping everything else. `bytes` empty means a new file.
QByteArray edited(Format format, const QString& path, const QByteArray& bytes, const QString& name,
                  const QString& realSkillFile, State target);

// Reads, edits and writes the file (creating it inside an existing folder when absent). Throws SkillSwitchError
// or a platform error; the file is untouched then.
void write(Format format, const QString& path, const QString& name, const QString& realSkillFile, State target);

// Whether the format accepts `state` as something to write.
bool canWrite(Format format, State state);

// Wildcards as OpenCode reads them: "*" any run of characters, "?" one, everything else literal.
bool wildcardMatches(const QString& pattern, const QString& name);

} // namespace SkillSwitch

class SkillSwitchError final : public CorvalaError {
public:
    explicit SkillSwitchError(QString text)
        : m_text(std::move(text)) {}
    QString description() const override { return m_text; }

private:
    QString m_text;
};
