// Commands that read the repository and the links: status, list, show, doctor, prompt.

#include "cli/CommandContext.h"
#include "cli/Commands.h"
#include "cli/JsonForms.h"
#include "cli/JsonWriter.h"
#include "cli/Resolver.h"
#include "cli/TextForms.h"
#include "core/fs/Paths.h"
#include "core/links/StatusVocabulary.h"
#include "core/registry/SkillSourceRecord.h"
#include "store/AgentBudgets.h"
#include "store/ArchivePrompt.h"
#include "store/ReviewActions.h"
#include "store/SkillsStore.h"
#include "store/SourceModel.h"
#include "store/SwitchModel.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace Commands {

int status(CommandContext& context, const Arguments& arguments) {
    context.requireProjectList();
    const SkillsStore& store = context.store();
    if (context.json()) {
        // The skills are written one by one, in pieces of some tens of kilobytes: with ten thousand of them the
        // whole text would add a good part of what the store already holds.
        JsonWriter writer;
        Output& output = context.output();
        // The members in the order scripts have always seen them, not sorted as a QJsonObject would be.
        writer.beginObject();
        writer.key(QLatin1StringView("root")).string(store.skillsRootURL());
        writer.key(QLatin1StringView("rootExists")).boolean(store.skillsRootExists());
        writer.key(QLatin1StringView("agents"));
        JsonForms::writeAgents(writer, store, store.agentTargets());
        writer.key(QLatin1StringView("skills")).beginArray();
        // Only agents with rules of their own are walked: for the others the links already say all there is.
        QList<AgentTarget> ruled;
        for (const AgentTarget& target : store.agentTargets()) {
            if (AgentBudgets::hasRules(target))
                ruled.append(target);
        }
        QList<AgentSkillList> lists = AgentBudgets::listsFor(store, ruled);
        QHash<QString, AgentSkillList> ruleLists;
        for (qsizetype index = 0; index < ruled.size(); ++index)
            ruleLists.insert(ruled.at(index).id, std::move(lists[index]));
        JsonForms::SkillWriter skillWriter(store);
        skillWriter.setRuleLists(&ruleLists);
        constexpr qsizetype piece = 64 * 1024;
        for (const SkillItem& skill : store.skills()) {
            skillWriter.write(writer, skill);
            if (writer.text().size() >= piece) {
                output.jsonPart(QByteArray::fromRawData(writer.text().data(), writer.text().size()));
                writer.clear();
            }
        }
        writer.endArray();
        writer.key(QLatin1StringView("groups")).strings(store.groups());
        writer.key(QLatin1StringView("projects"));
        JsonForms::writeProjects(writer, store, store.projects());
        writer.endObject();
        output.jsonEnd(QByteArray::fromRawData(writer.text().data(), writer.text().size()));
        return 0;
    }

    Output& output = context.output();
    TextTable summary;
    summary.addRow({QStringLiteral("Repository"), store.skillsRootURL()});
    summary.addRow(
        {{QStringLiteral("State")},
         store.skillsRootExists()
             ? TextTable::Cell{QCoreApplication::translate("InspectCommands", "已就绪"), Output::Tone::good}
             : TextTable::Cell{QCoreApplication::translate("InspectCommands", "未找到目录"), Output::Tone::bad}});
    QStringList agentNames;
    for (const AgentTarget& target : store.agentTargets())
        agentNames.append(target.id);
    const qsizetype hidden = store.allAgentTargets().size() - store.agentTargets().size();
    QString agentsText = agentNames.isEmpty() ? QStringLiteral("-") : agentNames.join(QStringLiteral(", "));
    if (hidden > 0)
        agentsText += QStringLiteral(" (") + QString::number(hidden) + QStringLiteral(" hidden)");
    summary.addRow({QStringLiteral("Agents"), agentsText});
    QStringList projectNames;
    for (const ProjectItem& project : store.projects())
        projectNames.append(project.name);
    summary.addRow({QStringLiteral("Projects"),
                    projectNames.isEmpty() ? QStringLiteral("-") : projectNames.join(QStringLiteral(", "))});
    summary.addRow({QStringLiteral("Skills"), QString::number(store.skills().size())});
    summary.print(output);

    if (!arguments.has(QStringLiteral("long"))) {
        if (!store.skills().isEmpty()) {
            output.line();
            TextForms::printStatusMatrix(context, store.skills());
        }
        return 0;
    }
    for (const SkillItem& skill : store.skills()) {
        output.line();
        output.line({{skill.id, Output::Tone::heading}, {QStringLiteral("  ") + skill.name}});
        TextForms::printSkillStatuses(context, skill, 2);
    }
    return 0;
}

int list(CommandContext& context, const Arguments& arguments) {
    const QList<SkillItem> skills = context.filteredSkills(arguments);
    if (context.json()) {
        JsonWriter writer(JsonWriter::Format::indented);
        JsonForms::writeSkills(writer, context.store(), skills);
        context.output().jsonEnd(writer.text().toByteArray());
    } else {
        TextForms::printSkillList(context, skills);
    }
    return 0;
}

int show(CommandContext& context, const Arguments& arguments) {
    const SkillItem skill = Resolver::skill(context.store(), arguments.positionals().first());
    // Where the skill came from, when its install was recorded; a record file that cannot be read is said once
    // on standard error and the skill is still shown.
    const std::optional<SkillSourceRecord> record = SourceModel::of(context.store()).record(skill.id);
    if (const auto& problem = SourceModel::of(context.store()).recordProblem())
        context.output().error(*problem);
    if (context.json()) {
        JsonWriter writer(JsonWriter::Format::indented);
        JsonForms::SkillWriter(context.store()).writeDetail(writer, skill, record);
        context.output().jsonEnd(writer.text().toByteArray());
        return 0;
    }

    Output& output = context.output();
    TextTable fields;
    fields.addRow({QStringLiteral("ID"), skill.id});
    fields.addRow({QStringLiteral("Name"), skill.name});
    fields.addRow({QStringLiteral("Group"), skill.group});
    fields.addRow({QStringLiteral("Directory"), skill.directoryName});
    const QStringList description = skill.description.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < description.size(); ++i)
        fields.addRow({i == 0 ? QStringLiteral("Description") : QString(), description.at(i)});
    fields.addRow({QStringLiteral("Source"), skill.sourceURL});
    fields.addRow({QStringLiteral("SKILL.md"), skill.skillMarkdownURL});
    if (record) {
        fields.addRow(
            {QStringLiteral("Installed from"), record->source + QStringLiteral(" ") +
                                                   (record->path.isEmpty() ? QStringLiteral(".") : record->path) +
                                                   QStringLiteral(" @ ") + record->commit.left(7)});
    }
    for (qsizetype i = 0; i < skill.auxiliaryEntries.size(); ++i) {
        const AuxiliaryEntry& entry = skill.auxiliaryEntries.at(i);
        fields.addRow({i == 0 ? QStringLiteral("Files") : QString(),
                       entry.name + (entry.isDirectory ? QStringLiteral("/") : QString())});
    }
    fields.print(output);
    output.line();
    output.line(QStringLiteral("Statuses"), Output::Tone::heading);
    TextForms::printSkillStatuses(context, skill, 2);
    output.line();
    output.write(skill.markdownText());
    if (!skill.markdownContent.endsWith('\n'))
        output.line();
    return 0;
}

namespace {

struct Problem {
    QString kind;
    std::optional<QString> skill;
    QString placeKey; // "agent" or "project"
    QString place;    // the agent id or the project id
    QString path;
    QString message;
    // Problems about what an agent loads: every folder involved, and what to do about it.
    QStringList folders = {};
    QString fix = {};
};

QString describeKind(const QString& kind) {
    if (kind == QStringLiteral("conflictEntity"))
        return QStringLiteral("real entry in the way");
    if (kind == QStringLiteral("linkedElsewhere"))
        return QStringLiteral("linked elsewhere");
    if (kind == QStringLiteral("danglingLink"))
        return QStringLiteral("dangling link");
    if (kind == QStringLiteral("missingAgentDirectory"))
        return QStringLiteral("agent directory missing");
    if (kind == QStringLiteral("missingAgentHome"))
        return QStringLiteral("agent home variable names nothing");
    if (kind == QStringLiteral("sharedAgentDirectory"))
        return QStringLiteral("agents share one folder");
    if (kind == QStringLiteral("skillCheck"))
        return QStringLiteral("agents reject SKILL.md");
    if (kind == QStringLiteral("suspiciousContent"))
        return QStringLiteral("suspicious content");
    if (kind == QStringLiteral("loadedTwice"))
        return QStringLiteral("loaded twice");
    if (kind == QStringLiteral("shadowed"))
        return QStringLiteral("may be shadowed");
    if (kind == QStringLiteral("switchedOff"))
        return QStringLiteral("linked, but switched off");
    if (kind == QStringLiteral("unreadableSwitchFile"))
        return QStringLiteral("switch file unreadable");
    return QStringLiteral("project missing");
}

// A link's place that is not clean: something of our own is not there.
std::optional<Problem> linkProblem(const SymlinkStatus& status, const QString& linkPath) {
    QString kind;
    switch (status.kind) {
    case SymlinkStatus::Kind::linked:
    case SymlinkStatus::Kind::notLinked:
        return std::nullopt;
    case SymlinkStatus::Kind::conflictEntity:
        kind = QStringLiteral("conflictEntity");
        break;
    case SymlinkStatus::Kind::linkedElsewhere:
        kind = QStringLiteral("linkedElsewhere");
        break;
    case SymlinkStatus::Kind::danglingLink:
        kind = QStringLiteral("danglingLink");
        break;
    }
    return Problem{kind, {}, {}, {}, linkPath, statusLook(status, StatusPlace::commandLine).words};
}

// An agent reading several folders may find a skill in two of them, or a different entry of the same name beside
// it; both change what the agent really loads without any link being wrong on its own.
void appendLoadProblems(const SkillsStore& store, const SkillItem& skill, const AgentTarget& target,
                        QList<Problem>& problems) {
    const AgentLoads loads = store.effectiveLoads(skill, target);
    if (loads.isDuplicate()) {
        const QStringList folders = loads.twiceDirectories();
        QString fix;
        if (loads.byRealPath) {
            // Two different folders of one name: no link of Corvala's makes the second one.
            fix = QStringLiteral("rename or remove one of the two");
        } else if (loads.loadsFromOwnFolder()) {
            fix = QStringLiteral("'corvala disable ") + skill.id + QStringLiteral(" --agent ") + target.id +
                  QStringLiteral("' removes the link in its own folder; it keeps loading the skill from ") +
                  loads.sharedDirectory();
        } else {
            // The second folder is some other agent's own: that agent's link is the one to drop.
            QString owner;
            for (const AgentTarget& other : store.allAgentTargets()) {
                if (other.skillsDirectoryURL == folders.last())
                    owner = other.id;
            }
            if (owner.isEmpty())
                fix = QStringLiteral("remove one of the links, for instance ") + folders.last() + QLatin1Char('/') +
                      skill.directoryName;
            else
                fix = QStringLiteral("'corvala disable ") + skill.id + QStringLiteral(" --agent ") + owner +
                      QStringLiteral("' removes the link in ") + folders.last();
        }
        problems.append({QStringLiteral("loadedTwice"), skill.id, QStringLiteral("agent"), target.id,
                         folders.join(QStringLiteral(", ")),
                         QCoreApplication::translate("InspectCommands", "加载两次：") +
                             folders.join(QCoreApplication::translate("InspectCommands", "、")),
                         folders, fix});
    }
    if (loads.isShadowed()) {
        QStringList others;
        QStringList folders;
        for (const LoadPlace& place : loads.places) {
            folders.append(place.directory);
            if (!place.loadsSkill())
                others.append(place.directory + QLatin1Char('/') + skill.directoryName);
        }
        problems.append({QStringLiteral("shadowed"), skill.id, QStringLiteral("agent"), target.id,
                         others.join(QStringLiteral(", ")),
                         QCoreApplication::translate("InspectCommands", "同名的其他条目：") +
                             others.join(QCoreApplication::translate("InspectCommands", "、")),
                         folders,
                         others.join(QStringLiteral(", ")) + QStringLiteral(" is a different '") + skill.directoryName +
                             QStringLiteral("' that ") + target.id +
                             QStringLiteral(" also reads: rename or remove one of the two (Corvala never removes a "
                                            "real folder)")});
    }
}

// Enabled means enabled: a skill linked into an agent's own folder while the agent's own switch turns it off
// contradicts itself. A skill switched off where it arrives through a shared folder is the switch doing its job.
void appendSwitchProblem(const SkillsStore& store, const SkillItem& skill, const AgentTarget& target,
                         QList<Problem>& problems) {
    if (!store.status(skill, target).isLinkedToSource())
        return;
    const auto verdict = SwitchModel::of(store).restriction(skill, target);
    if (!verdict || verdict->state != SkillSwitch::State::off)
        return;
    problems.append({QStringLiteral("switchedOff"),
                     skill.id,
                     QStringLiteral("agent"),
                     target.id,
                     verdict->file,
                     QStringLiteral("已链接，") + SwitchModel::stateText(verdict->state, target.displayName) +
                         QStringLiteral("：") + verdict->keyText,
                     {verdict->file},
                     verdict->byPattern
                         ? QString(QStringLiteral("the pattern ") + verdict->keyText +
                                   QStringLiteral(" turns it off; change it in ") + verdict->file)
                         : QString(QStringLiteral("'corvala on ") + skill.id + QStringLiteral(" --agent ") + target.id +
                                   QStringLiteral("' turns the switch on"))});
}

QList<Problem> findProblems(const SkillsStore& store) {
    QList<Problem> problems;
    const SwitchModel& switches = SwitchModel::of(store);
    for (const AgentTarget& target : store.agentTargets()) {
        // A switch file the agent cannot read either is worth a look; Corvala leaves it alone.
        if (const SkillSwitch::File* file = switches.snapshot().file(target.id); file && !file->problem.isEmpty()) {
            problems.append({QStringLiteral("unreadableSwitchFile"), std::nullopt, QStringLiteral("agent"), target.id,
                             file->path, file->problem});
        }
        if (!target.homeFromVariable.isEmpty() && !store.directoryExists(target.homeFromVariable)) {
            problems.append({QStringLiteral("missingAgentHome"),
                             std::nullopt,
                             QStringLiteral("agent"),
                             target.id,
                             target.homeFromVariable,
                             target.homeVariable + QCoreApplication::translate("InspectCommands", " 指向的目录不存在"),
                             {target.homeFromVariable},
                             QStringLiteral("create the folder, or unset ") + target.homeVariable +
                                 QStringLiteral("; Corvala does not create it")});
        } else if (!store.directoryExists(target.skillsDirectoryURL)) {
            problems.append({QStringLiteral("missingAgentDirectory"), std::nullopt, QStringLiteral("agent"), target.id,
                             target.skillsDirectoryURL, QCoreApplication::translate("InspectCommands", "未找到目录")});
        }
        // Switching one of them switches the others: worth knowing before it happens.
        const QList<AgentTarget> sharing = LinkActions::agentsSharingFolder(target, store.allAgentTargets());
        if (!sharing.isEmpty()) {
            QStringList names;
            QStringList folders{target.skillsDirectoryURL};
            for (const AgentTarget& other : sharing) {
                names.append(other.displayName);
                folders.append(other.skillsDirectoryURL);
            }
            problems.append(
                {QStringLiteral("sharedAgentDirectory"), std::nullopt, QStringLiteral("agent"), target.id,
                 target.skillsDirectoryURL,
                 QCoreApplication::translate("InspectCommands", "与 ") +
                     names.join(QCoreApplication::translate("InspectCommands", "、")) +
                     QCoreApplication::translate("InspectCommands", " 共用同一个目录，启用或关闭对它们同时生效"),
                 folders, QStringLiteral("give each agent a folder of its own if they should differ")});
        }
    }
    QList<ProjectItem> presentProjects;
    for (const ProjectItem& project : store.projects()) {
        if (store.directoryExists(project.path)) {
            presentProjects.append(project);
            continue;
        }
        problems.append({QStringLiteral("missingProject"), std::nullopt, QStringLiteral("project"), project.id,
                         project.path, QCoreApplication::translate("InspectCommands", "未找到目录")});
    }
    for (const SkillItem& skill : store.skills()) {
        for (const AgentTarget& target : store.agentTargets()) {
            if (auto problem = linkProblem(store.status(skill, target), store.linkURL(skill, target))) {
                problem->skill = skill.id;
                problem->placeKey = QStringLiteral("agent");
                problem->place = target.id;
                problems.append(*problem);
            }
            appendLoadProblems(store, skill, target, problems);
            appendSwitchProblem(store, skill, target, problems);
        }
        for (const ProjectItem& project : std::as_const(presentProjects)) {
            if (auto problem = linkProblem(store.projectStatus(skill, project), store.projectLinkURL(skill, project))) {
                problem->skill = skill.id;
                problem->placeKey = QStringLiteral("project");
                problem->place = project.id;
                problems.append(*problem);
            }
        }
        // Only errors: warnings and notices are for `check`, where they come with their hints.
        for (const SkillFinding& finding : skill.findings) {
            if (finding.severity != FindingSeverity::error)
                continue;
            const QString where = finding.line > 0 ? QStringLiteral(":") + QString::number(finding.line) : QString();
            problems.append({QStringLiteral("skillCheck"), skill.id, QStringLiteral("code"), finding.code,
                             skill.skillMarkdownURL + where, finding.message});
        }
        // Only high review findings: `review` shows the rest with the text that matched.
        const ActionResult<SkillReview> reviewed = store.reviewActions()->reviewNow(skill.sourceURL);
        for (const ReviewFinding& finding : reviewed ? reviewed.value().findings : QList<ReviewFinding>()) {
            if (finding.severity != ReviewSeverity::high)
                continue;
            QString path = skill.sourceURL;
            if (!finding.file.isEmpty())
                path += QLatin1Char('/') + finding.file;
            if (finding.line > 0)
                path += QLatin1Char(':') + QString::number(finding.line);
            problems.append({QStringLiteral("suspiciousContent"), skill.id, QStringLiteral("code"), finding.code, path,
                             finding.message});
        }
    }
    return problems;
}

} // namespace

int doctor(CommandContext& context, const Arguments&) {
    context.requireProjectList();
    const QList<Problem> problems = findProblems(context.store());
    if (context.json()) {
        QJsonArray array;
        for (const Problem& problem : problems) {
            QJsonObject object{
                {QStringLiteral("kind"), problem.kind},
                {QStringLiteral("skill"), problem.skill ? QJsonValue(*problem.skill) : QJsonValue(QJsonValue::Null)},
                {problem.placeKey, problem.place},
                {QStringLiteral("path"), problem.path},
                {QStringLiteral("message"), problem.message},
            };
            if (!problem.folders.isEmpty()) {
                object.insert(QStringLiteral("folders"), QJsonArray::fromStringList(problem.folders));
                object.insert(QStringLiteral("fix"), problem.fix);
            }
            array.append(object);
        }
        context.output().json(QJsonDocument(QJsonObject{{QStringLiteral("problems"), array}}));
        return problems.isEmpty() ? 0 : 1;
    }

    Output& output = context.output();
    if (problems.isEmpty()) {
        output.line(QStringLiteral("No problems found."), Output::Tone::good);
        return 0;
    }
    TextTable table;
    table.setHeader({QStringLiteral("PROBLEM"), QStringLiteral("SKILL"), QStringLiteral("AGENT/PROJECT"),
                     QStringLiteral("PATH"), QStringLiteral("STATUS")});
    for (const Problem& problem : problems) {
        table.addRow({{describeKind(problem.kind), Output::Tone::bad},
                      {problem.skill.value_or(QStringLiteral("-"))},
                      {problem.placeKey == QStringLiteral("project")
                           ? QStringLiteral("project ") + FileSystem::lastPathComponent(problem.place)
                       : problem.placeKey == QStringLiteral("code") ? QStringLiteral("-")
                                                                    : problem.place},
                      {problem.path},
                      {problem.message}});
    }
    table.print(output);
    output.line();
    output.line(QString::number(problems.size()) +
                (problems.size() == 1 ? QStringLiteral(" problem") : QStringLiteral(" problems")));
    const bool agentMissing = std::any_of(problems.cbegin(), problems.cend(), [](const Problem& problem) {
        return problem.kind == QStringLiteral("missingAgentDirectory");
    });
    const bool rejected = std::any_of(problems.cbegin(), problems.cend(), [](const Problem& problem) {
        return problem.kind == QStringLiteral("skillCheck");
    });
    if (rejected)
        output.line(QStringLiteral("'corvala check' explains each SKILL.md problem and how to fix it."));
    const bool suspicious = std::any_of(problems.cbegin(), problems.cend(), [](const Problem& problem) {
        return problem.kind == QStringLiteral("suspiciousContent");
    });
    if (suspicious)
        output.line(QStringLiteral("'corvala review' shows every suspicious finding with the text that matched."));
    for (const Problem& problem : problems) {
        if (!problem.fix.isEmpty())
            output.line(QStringLiteral("Fix (") + problem.skill.value_or(QString()) + QStringLiteral(", ") +
                        problem.place + QStringLiteral("): ") + problem.fix);
    }
    if (agentMissing) {
        output.line(QStringLiteral("Agents you do not use can be hidden with 'corvala agent detect' or 'corvala agent "
                                   "hide ID'; 'corvala agent init ID' creates a directory."));
    }
    return 1;
}

int prompt(CommandContext& context, const Arguments&) {
    const SkillsStore& store = context.store();
    const QString text = archivePromptText(store.skillsRootURL(), store.allAgentTargets());
    if (context.json()) {
        context.output().json(QJsonDocument(QJsonObject{{QStringLiteral("prompt"), text}}));
        return 0;
    }
    // Byte for byte what the window copies, so `corvala prompt | xclip` gives the same text; only a terminal
    // gets a final line break to keep the shell's prompt off the last line.
    context.output().write(text);
    if (context.output().standardOutputIsTerminal())
        context.output().line();
    return 0;
}

} // namespace Commands
