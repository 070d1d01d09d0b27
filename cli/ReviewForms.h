#pragma once

#include "core/skills/SkillReview.h"

#include <QJsonObject>
#include <QString>

class CommandContext;

// How the command line shows a security review, for `review` and the registry's install.
namespace ReviewForms {

// The findings under a heading line ("id  path"): severity, code, file:line and the explanation, the matched
// text dimmed below. Nothing but the heading and the verdict when there are none.
void print(CommandContext& context, const QString& title, const QString& path, const SkillReview& review);
// {"verdict", "findings": [{"severity", "code", "file", "line", "excerpt", "message"}], "high", "medium", "low"}
QJsonObject json(const SkillReview& review);

} // namespace ReviewForms
