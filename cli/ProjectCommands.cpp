// The saved local projects: project list, add, remove, exclude.

#include "cli/CommandContext.h"
#include "cli/Commands.h"
#include "cli/JsonForms.h"
#include "cli/Resolver.h"
#include "cli/TextForms.h"
#include "store/SkillsStore.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace Commands {

namespace {

int finishWithProject(CommandContext& context, const QStringList& failures, const std::optional<ProjectItem>& project) {
    SkillsStore& store = context.store();
    if (!context.json() && project)
        TextForms::printProjects(context, {*project});
    QJsonObject extra;
    if (project)
        extra.insert(QStringLiteral("project"), JsonForms::project(store, *project));
    return context.finishAction(failures, extra);
}

} // namespace

int projectList(CommandContext& context, const Arguments&) {
    context.requireProjectList();
    const SkillsStore& store = context.store();
    if (context.json())
        context.output().json(QJsonDocument(JsonForms::projects(store, store.projects())));
    else
        TextForms::printProjects(context, store.projects());
    return 0;
}

int projectAdd(CommandContext& context, const Arguments& arguments) {
    context.requireProjectList();
    SkillsStore& store = context.store();
    const QString path = CommandContext::absolutePath(arguments.positionals().first());
    const QStringList failures = CommandContext::failuresOf(store.projectActions().addProject(path));
    return finishWithProject(context, failures, Resolver::findProject(store, path));
}

int projectRemove(CommandContext& context, const Arguments& arguments) {
    context.requireProjectList();
    SkillsStore& store = context.store();
    const ProjectItem project = Resolver::project(store, arguments.positionals().first());
    const QStringList failures = CommandContext::failuresOf(store.projectActions().removeProject(project));
    if (!context.json() && failures.isEmpty())
        context.output().line(QStringLiteral("Removed ") + project.path +
                              QStringLiteral(" from the list; its mounted links stay on disk."));
    return context.finishAction(failures);
}

int projectExclude(CommandContext& context, const Arguments& arguments) {
    context.requireProjectList();
    SkillsStore& store = context.store();
    const ProjectItem project = Resolver::project(store, arguments.positionals().first());
    const QStringList failures = CommandContext::failuresOf(store.projectActions().configureGitExclude(project));
    return finishWithProject(context, failures, project);
}

} // namespace Commands
