// `review`: what in the skills' files deserves a look before an agent runs them.

#include "cli/CommandContext.h"
#include "cli/Commands.h"
#include "cli/Resolver.h"
#include "cli/ReviewForms.h"
#include "cli/TextForms.h"
#include "store/ReviewActions.h"
#include "store/SkillsStore.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>

namespace ReviewForms {

namespace {

Output::Tone toneOf(ReviewSeverity severity) {
    switch (severity) {
    case ReviewSeverity::high:
        return Output::Tone::bad;
    case ReviewSeverity::medium:
        return Output::Tone::warning;
    case ReviewSeverity::low:
        break;
    }
    return Output::Tone::dim;
}

} // namespace

void print(CommandContext& context, const QString& title, const QString& path, const SkillReview& review) {
    Output& output = context.output();
    output.line({{title, Output::Tone::heading},
                 {QStringLiteral("  ") + path},
                 {QStringLiteral("  ") + ReviewText::verdict(review),
                  review.findings.isEmpty() ? Output::Tone::good : Output::Tone::bad}});
    if (review.findings.isEmpty())
        return;
    TextTable table;
    for (const ReviewFinding& finding : review.findings) {
        QString where = finding.file.isEmpty() ? QStringLiteral("-") : finding.file;
        if (finding.line > 0)
            where += QLatin1Char(':') + QString::number(finding.line);
        table.addRow({{ReviewText::severityCode(finding.severity), toneOf(finding.severity)},
                      {finding.code},
                      {where},
                      {finding.message}});
        if (!finding.excerpt.isEmpty())
            table.addRow({{}, {}, {}, {finding.excerpt, Output::Tone::dim}});
    }
    table.print(output, 2);
}

QJsonObject json(const SkillReview& review) {
    QJsonArray findings;
    for (const ReviewFinding& finding : review.findings) {
        findings.append(QJsonObject{
            {QStringLiteral("severity"), ReviewText::severityCode(finding.severity)},
            {QStringLiteral("code"), finding.code},
            {QStringLiteral("file"), finding.file},
            {QStringLiteral("line"), finding.line},
            {QStringLiteral("excerpt"), finding.excerpt},
            {QStringLiteral("message"), finding.message},
        });
    }
    return QJsonObject{
        {QStringLiteral("verdict"), ReviewText::verdict(review)},
        {QStringLiteral("findings"), findings},
        {QStringLiteral("high"), review.count(ReviewSeverity::high)},
        {QStringLiteral("medium"), review.count(ReviewSeverity::medium)},
        {QStringLiteral("low"), review.count(ReviewSeverity::low)},
    };
}

} // namespace ReviewForms

namespace Commands {

int review(CommandContext& context, const Arguments& arguments) {
    SkillsStore& store = context.store();
    const QList<SkillItem> skills =
        arguments.positionals().isEmpty() ? store.skills() : Resolver::skills(store, arguments.positionals());
    ReviewActions& reviews = *store.reviewActions();

    struct Reviewed {
        QString id;    // the skill's id, or the agent's id for a folder outside the repository
        QString path;
        ActionResult<SkillReview> outcome;
    };
    QList<Reviewed> reviewed;
    for (const SkillItem& skill : skills)
        reviewed.append({skill.id, skill.sourceURL, reviews.reviewNow(skill.sourceURL)});
    const qsizetype repositoryCount = reviewed.size();
    if (arguments.has(QStringLiteral("all-agents"))) {
        for (const UnmanagedSkillFolder& folder : reviews.unmanagedAgentFolders())
            reviewed.append({folder.agentID, folder.path, reviews.reviewNow(folder.path)});
    }

    qsizetype counts[3] = {0, 0, 0};
    QStringList failures;
    for (const Reviewed& entry : std::as_const(reviewed)) {
        if (!entry.outcome)
            failures.append(entry.path + QStringLiteral(": ") + entry.outcome.error());
        else
            for (const ReviewFinding& finding : entry.outcome.value().findings)
                ++counts[int(finding.severity)];
    }
    const int status = counts[int(ReviewSeverity::high)] > 0 || !failures.isEmpty() ? 1 : 0;

    if (context.json()) {
        QJsonArray skillsArray;
        QJsonArray foldersArray;
        for (qsizetype i = 0; i < reviewed.size(); ++i) {
            const Reviewed& entry = reviewed.at(i);
            QJsonObject object = entry.outcome ? ReviewForms::json(entry.outcome.value()) : QJsonObject();
            object.insert(QStringLiteral("path"), entry.path);
            if (!entry.outcome)
                object.insert(QStringLiteral("error"), entry.outcome.error());
            if (i < repositoryCount) {
                object.insert(QStringLiteral("id"), entry.id);
                skillsArray.append(object);
            } else {
                object.insert(QStringLiteral("agent"), entry.id);
                foldersArray.append(object);
            }
        }
        QJsonObject document{
            {QStringLiteral("skills"), skillsArray},
            {QStringLiteral("high"), counts[0]},
            {QStringLiteral("medium"), counts[1]},
            {QStringLiteral("low"), counts[2]},
        };
        if (arguments.has(QStringLiteral("all-agents")))
            document.insert(QStringLiteral("agentFolders"), foldersArray);
        context.output().json(QJsonDocument(document));
        return status;
    }

    Output& output = context.output();
    qsizetype withFindings = 0;
    for (qsizetype i = 0; i < reviewed.size(); ++i) {
        const Reviewed& entry = reviewed.at(i);
        if (!entry.outcome || entry.outcome.value().findings.isEmpty())
            continue;
        ++withFindings;
        const QString title = i < repositoryCount ? entry.id : entry.id + QStringLiteral(" (not in the repository)");
        ReviewForms::print(context, title, entry.path, entry.outcome.value());
        output.line();
    }
    for (const QString& failure : std::as_const(failures))
        output.error(failure);
    const QString reviewedText = QString::number(reviewed.size()) +
                                 (reviewed.size() == 1 ? QStringLiteral(" folder") : QStringLiteral(" folders"));
    if (withFindings == 0) {
        output.line(QCoreApplication::translate("ReviewCommand", "未发现已知的可疑模式 (") + reviewedText +
                        QStringLiteral(" reviewed)."),
                    Output::Tone::good);
        return status;
    }
    output.line(QCoreApplication::translate("ReviewCommand", "发现可疑内容: ") + QString::number(counts[0]) +
                QStringLiteral(" high, ") + QString::number(counts[1]) + QStringLiteral(" medium, ") +
                QString::number(counts[2]) + QStringLiteral(" low in ") + QString::number(withFindings) +
                QStringLiteral(" of ") + reviewedText + QLatin1Char('.'));
    output.line(QStringLiteral("A finding means \"look here\"; none means only that no known pattern matched."),
                Output::Tone::dim);
    return status;
}

} // namespace Commands
