#include "core/base/LineDiff.h"

#include <algorithm>
#include <vector>

namespace LineDiff {

namespace {

enum class Op { keep, remove, insert };

struct Step {
    Op op;
    int oldIndex; // the line of `before` kept or removed
    int newIndex; // the line of `after` kept or inserted
};

// Myers' shortest edit script. Each round's furthest reaches are kept (2d + 1 of them in round d), so memory grows
// with the square of the number of edits, which `maximumEdits` bounds, not with the texts' length.
std::optional<std::vector<Step>> editScript(const QList<QByteArray>& a, const QList<QByteArray>& b, int maximumEdits) {
    const int n = int(a.size());
    const int m = int(b.size());
    const int most = std::min(n + m, maximumEdits);
    const int offset = most + 1;
    std::vector<int> reach(2 * most + 3, 0);
    std::vector<std::vector<int>> rounds;
    int found = -1;
    for (int d = 0; d <= most && found < 0; ++d) {
        for (int k = -d; k <= d; k += 2) {
            int x = (k == -d || (k != d && reach[offset + k - 1] < reach[offset + k + 1])) ? reach[offset + k + 1]
                                                                                           : reach[offset + k - 1] + 1;
            int y = x - k;
            while (x < n && y < m && a.at(x) == b.at(y)) {
                ++x;
                ++y;
            }
            reach[offset + k] = x;
            if (x >= n && y >= m)
                found = d;
        }
        rounds.emplace_back(reach.begin() + offset - d, reach.begin() + offset + d + 1);
    }
    if (found < 0)
        return std::nullopt;

    std::vector<Step> steps;
    int x = n;
    int y = m;
    for (int d = found; d > 0; --d) {
        const std::vector<int>& previous = rounds[d - 1]; // index k + (d - 1)
        const int k = x - y;
        const auto at = [&](int diagonal) { return previous[diagonal + d - 1]; };
        const bool down = k == -d || (k != d && at(k - 1) < at(k + 1));
        const int previousK = down ? k + 1 : k - 1;
        const int previousX = at(previousK);
        const int previousY = previousX - previousK;
        while (x > previousX && y > previousY) {
            --x;
            --y;
            steps.push_back({Op::keep, x, y});
        }
        if (down)
            steps.push_back({Op::insert, x, --y});
        else
            steps.push_back({Op::remove, --x, y});
    }
    while (x > 0 && y > 0) {
        --x;
        --y;
        steps.push_back({Op::keep, x, y});
    }
    std::reverse(steps.begin(), steps.end());
    return steps;
}

// "a,b" as unified hunks write a range: a line before the range when it is empty, the count left out when 1.
QString range(int start, int count) {
    if (count == 1)
        return QString::number(start + 1);
    return QString::number(count == 0 ? start : start + 1) + QLatin1Char(',') + QString::number(count);
}

} // namespace

std::optional<QString> unified(const QList<QByteArray>& before, const QList<QByteArray>& after, int context,
                               int maximumEdits) {
    const auto script = editScript(before, after, maximumEdits);
    if (!script)
        return std::nullopt;
    const std::vector<Step>& steps = *script;
    QString text;
    std::size_t index = 0;
    while (index < steps.size()) {
        // The next change, and the run of changes whose unchanged gaps are short enough to share a hunk.
        std::size_t first = index;
        while (first < steps.size() && steps[first].op == Op::keep)
            ++first;
        if (first == steps.size())
            break;
        std::size_t last = first;
        for (std::size_t probe = first; probe < steps.size(); ++probe) {
            if (steps[probe].op != Op::keep) {
                last = probe;
                continue;
            }
            if (probe - last > std::size_t(2 * context))
                break;
        }
        const std::size_t begin = first - std::min(first - index, std::size_t(context));
        const std::size_t end = std::min(steps.size(), last + 1 + std::size_t(context));
        int oldCount = 0;
        int newCount = 0;
        QString body;
        // Within a run of changes the removed lines come first, as readers of patches expect.
        QString inserted;
        for (std::size_t at = begin; at < end; ++at) {
            const Step& step = steps[at];
            switch (step.op) {
            case Op::keep:
                body += inserted + QLatin1Char(' ') + QString::fromUtf8(before.at(step.oldIndex)) + QLatin1Char('\n');
                inserted.clear();
                ++oldCount;
                ++newCount;
                break;
            case Op::remove:
                body += QLatin1Char('-') + QString::fromUtf8(before.at(step.oldIndex)) + QLatin1Char('\n');
                ++oldCount;
                break;
            case Op::insert:
                inserted += QLatin1Char('+') + QString::fromUtf8(after.at(step.newIndex)) + QLatin1Char('\n');
                ++newCount;
                break;
            }
        }
        body += inserted;
        const Step& opening = steps[begin];
        // Where the hunk starts in each text: the first line it holds from that text.
        int oldStart = opening.oldIndex;
        int newStart = opening.newIndex;
        text += QStringLiteral("@@ -") + range(oldStart, oldCount) + QStringLiteral(" +") + range(newStart, newCount) +
                QStringLiteral(" @@\n") + body;
        index = end;
    }
    return text;
}

} // namespace LineDiff
