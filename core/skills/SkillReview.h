#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <optional>

// How much a review finding should worry the user. High: the skill does something no honest skill needs (hidden
// text, fetching and running code, sending secrets away); medium: worth a look before trusting it; low: a wide
// permission or a habit that is common but worth knowing.
enum class ReviewSeverity { high, medium, low };

// One thing the reviewer saw in a skill's files.
struct ReviewFinding {
    ReviewSeverity severity = ReviewSeverity::low;
    QString code;    // stable, for scripts: "hidden-zero-width", "fetch-and-run", …
    QString file;    // relative to the skill folder, "/" between components; empty for the folder itself
    int line = 0;    // 1-based; 0 when the finding is about the whole file
    QString excerpt; // the matched text, with invisible and control characters written as \u escapes
    QString message; // one short Chinese sentence for people

    friend bool operator==(const ReviewFinding&, const ReviewFinding&) = default;
};

size_t qHash(const ReviewFinding& finding, size_t seed = 0) noexcept;

// What one review of a folder found, and what it looked at.
struct SkillReview {
    QString contentHash;         // the folder's SkillContentHash when the review was cached by it
    QList<ReviewFinding> findings; // most severe first, then by file and line
    QStringList files;           // every entry reviewed, relative paths sorted by their bytes

    bool hasHigh() const { return worstSeverity() == ReviewSeverity::high; }
    // Worth a mark in a list: anything high or medium. Low findings are there for whoever reads the details.
    bool isRisky() const {
        const auto worst = worstSeverity();
        return worst && *worst != ReviewSeverity::low;
    }
    std::optional<ReviewSeverity> worstSeverity() const;
    qsizetype count(ReviewSeverity severity) const;

    friend bool operator==(const SkillReview&, const SkillReview&) = default;
};

Q_DECLARE_METATYPE(ReviewFinding)
Q_DECLARE_METATYPE(SkillReview)

namespace ReviewText {

QString severityCode(ReviewSeverity severity); // "high", "medium", "low"
QString severityText(ReviewSeverity severity); // "高", "中", "低"
// The one-line verdict: "发现可疑内容" or "未发现已知的可疑模式". Never a promise that a skill is harmless.
QString verdict(const SkillReview& review);

} // namespace ReviewText
