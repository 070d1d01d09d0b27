// `check`: what agents would reject or mis-read in the skills' SKILL.md files.

#include "cli/CommandContext.h"
#include "cli/Commands.h"
#include "cli/JsonForms.h"
#include "cli/Resolver.h"
#include "cli/TextForms.h"
#include "store/SkillsStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace Commands {

namespace {

Output::Tone toneOf(FindingSeverity severity) {
    switch (severity) {
    case FindingSeverity::error:
        return Output::Tone::bad;
    case FindingSeverity::warning:
        return Output::Tone::warning;
    case FindingSeverity::notice:
        break;
    }
    return Output::Tone::dim;
}

QString counted(qsizetype count, const QString& one, const QString& many) {
    return QString::number(count) + QLatin1Char(' ') + (count == 1 ? one : many);
}

} // namespace

int check(CommandContext& context, const Arguments& arguments) {
    const SkillsStore& store = context.store();
    const QList<SkillItem> skills =
        arguments.positionals().isEmpty() ? store.skills() : Resolver::skills(store, arguments.positionals());

    qsizetype counts[3] = {0, 0, 0};
    for (const SkillItem& skill : skills)
        for (const SkillFinding& finding : skill.findings)
            ++counts[int(finding.severity)];
    const int status = counts[int(FindingSeverity::error)] > 0 ? 1 : 0;

    if (context.json()) {
        QJsonArray array;
        for (const SkillItem& skill : skills) {
            array.append(QJsonObject{
                {QStringLiteral("id"), skill.id},
                {QStringLiteral("skillMarkdownPath"), skill.skillMarkdownURL},
                {QStringLiteral("findings"), JsonForms::findings(skill.findings)},
            });
        }
        context.output().json(QJsonDocument(QJsonObject{
            {QStringLiteral("skills"), array},
            {QStringLiteral("errors"), counts[int(FindingSeverity::error)]},
            {QStringLiteral("warnings"), counts[int(FindingSeverity::warning)]},
            {QStringLiteral("notices"), counts[int(FindingSeverity::notice)]},
        }));
        return status;
    }

    Output& output = context.output();
    qsizetype skillsWithFindings = 0;
    for (const SkillItem& skill : skills) {
        if (skill.findings.isEmpty())
            continue;
        ++skillsWithFindings;
        output.line({{skill.id, Output::Tone::heading}, {QStringLiteral("  ") + skill.skillMarkdownURL}});
        TextTable table;
        for (const SkillFinding& finding : skill.findings) {
            table.addRow({{SkillChecks::severityCode(finding.severity), toneOf(finding.severity)},
                          {finding.line > 0 ? QStringLiteral("line ") + QString::number(finding.line)
                                            : QStringLiteral("-")},
                          {finding.code},
                          {finding.message}});
            table.addRow({{}, {}, {}, {finding.hint, Output::Tone::dim}});
        }
        table.print(output, 2);
        output.line();
    }
    if (skillsWithFindings == 0) {
        output.line(QStringLiteral("No findings in ") +
                        counted(skills.size(), QStringLiteral("skill"), QStringLiteral("skills")) + QLatin1Char('.'),
                    Output::Tone::good);
        return status;
    }
    output.line(counted(counts[0], QStringLiteral("error"), QStringLiteral("errors")) + QStringLiteral(", ") +
                counted(counts[1], QStringLiteral("warning"), QStringLiteral("warnings")) + QStringLiteral(", ") +
                counted(counts[2], QStringLiteral("notice"), QStringLiteral("notices")) + QStringLiteral(" in ") +
                counted(skillsWithFindings, QStringLiteral("skill"), QStringLiteral("skills")));
    return status;
}

} // namespace Commands
