#pragma once

class Arguments;
class CommandContext;

// One function per command; each returns the process's exit status (0 done, 1 the action failed or found
// problems) and throws UsageError for words it cannot resolve. The table in CommandTable.cpp says which words
// and options reach each of them.
namespace Commands {

// Reading the repository.
int status(CommandContext& context, const Arguments& arguments);
int list(CommandContext& context, const Arguments& arguments);
int show(CommandContext& context, const Arguments& arguments);
int doctor(CommandContext& context, const Arguments& arguments);
int effective(CommandContext& context, const Arguments& arguments);
int check(CommandContext& context, const Arguments& arguments);
int budget(CommandContext& context, const Arguments& arguments);
int review(CommandContext& context, const Arguments& arguments);
int prompt(CommandContext& context, const Arguments& arguments);
int watch(CommandContext& context, const Arguments& arguments);

// Links for agents and mounts in projects.
int enable(CommandContext& context, const Arguments& arguments);
int switchOff(CommandContext& context, const Arguments& arguments);
int switchOn(CommandContext& context, const Arguments& arguments);
int disable(CommandContext& context, const Arguments& arguments);
int mount(CommandContext& context, const Arguments& arguments);
int unmount(CommandContext& context, const Arguments& arguments);

int projectList(CommandContext& context, const Arguments& arguments);
int projectAdd(CommandContext& context, const Arguments& arguments);
int projectRemove(CommandContext& context, const Arguments& arguments);
int projectExclude(CommandContext& context, const Arguments& arguments);

int agentList(CommandContext& context, const Arguments& arguments);
int agentHide(CommandContext& context, const Arguments& arguments);
int agentShow(CommandContext& context, const Arguments& arguments);
int agentDetect(CommandContext& context, const Arguments& arguments);
int agentShowAll(CommandContext& context, const Arguments& arguments);
int agentAdd(CommandContext& context, const Arguments& arguments);
int agentRemove(CommandContext& context, const Arguments& arguments);
int agentInit(CommandContext& context, const Arguments& arguments);
int agentSet(CommandContext& context, const Arguments& arguments);

int root(CommandContext& context, const Arguments& arguments);
int rootSet(CommandContext& context, const Arguments& arguments);
int rootReset(CommandContext& context, const Arguments& arguments);
int rootInit(CommandContext& context, const Arguments& arguments);

int pluginList(CommandContext& context, const Arguments& arguments);
int pluginEnable(CommandContext& context, const Arguments& arguments);
int pluginDisable(CommandContext& context, const Arguments& arguments);
int pluginToggle(CommandContext& context, const Arguments& arguments);

int gitStatus(CommandContext& context, const Arguments& arguments);
int gitInit(CommandContext& context, const Arguments& arguments);
int gitCommit(CommandContext& context, const Arguments& arguments);
int gitPush(CommandContext& context, const Arguments& arguments);
int gitIdentity(CommandContext& context, const Arguments& arguments);
int clone(CommandContext& context, const Arguments& arguments);

int registryTop(CommandContext& context, const Arguments& arguments);
int registrySearch(CommandContext& context, const Arguments& arguments);
int registryPreview(CommandContext& context, const Arguments& arguments);
int registryInstall(CommandContext& context, const Arguments& arguments);
int registryOutdated(CommandContext& context, const Arguments& arguments);
int registryUpdate(CommandContext& context, const Arguments& arguments);
int registryAdopt(CommandContext& context, const Arguments& arguments);

// Bringing skills in, and carrying what is enabled to another machine.
int adoptFolders(CommandContext& context, const Arguments& arguments);
int exportMachine(CommandContext& context, const Arguments& arguments);
int applyMachine(CommandContext& context, const Arguments& arguments);
int profileSave(CommandContext& context, const Arguments& arguments);
int profileApply(CommandContext& context, const Arguments& arguments);
int profileList(CommandContext& context, const Arguments& arguments);
int profileDelete(CommandContext& context, const Arguments& arguments);
int importLock(CommandContext& context, const Arguments& arguments);

} // namespace Commands
