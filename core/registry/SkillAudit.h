#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// What the registry's audit service says outside scanners found in one skill. skills.sh has every listed skill
// looked at by Gen Agent Trust Hub ("ath"), Socket and Snyk and serves the results by repository and skill names:
// GET https://add-skill.vercel.sh/audit?source=<owner/repo>&skills=<a,b> answers
//     {"<skill>": {"ath": {"risk": "safe", "alerts": 0, "score": 100, "analyzedAt": "<ISO 8601>"}, "socket": …}}
// (vercel-labs/skills issue #2232 quotes such an answer; the skills.sh pages "…/security/snyk" show the same risk
// levels and dates). Anything may be missing: a scanner that has not looked, a skill it does not know.
struct ScannerAudit {
    QString scanner; // the service's key: "ath", "socket", "snyk", or one it adds later
    QString risk;    // lower case, as the scanner grades: "safe", "low", "medium", "high", "critical", …
    std::optional<int> alerts;
    std::optional<int> score;
    QDateTime analyzedAt; // UTC; invalid when not given

    // "Gen Agent Trust Hub", "Socket", "Snyk"; an unknown key as it came.
    QString displayName() const;

    friend bool operator==(const ScannerAudit&, const ScannerAudit&) = default;
};

namespace SkillAudit {

// The scanners' results for `skill` in an answer of the audit service, in the order ath, socket, snyk, then any
// other by key. Tolerant: whatever is not the expected shape (not JSON, another type, a risk word that is not
// a plain word) is left out, never an error; an answer without the skill gives an empty list.
QList<ScannerAudit> parse(const QByteArray& body, const QString& skill);

} // namespace SkillAudit
