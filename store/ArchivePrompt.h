#pragma once

#include "core/agents/AgentTarget.h"

#include <QList>
#include <QString>

// The prompt a user hands to an AI agent so that it moves the skills scattered over the agents' folders into the
// repository and puts links in their place. The environment screen copies it to the clipboard and the command
// line prints it, so both build it here and never differ by a byte.
//
// `skillsRootPath` is the repository root as shown to the user; `targets` are all agent targets, hidden ones
// included, in their listing order. The text ends without a line feed.
QString archivePromptText(const QString& skillsRootPath, const QList<AgentTarget>& targets);
