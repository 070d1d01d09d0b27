#pragma once

#include <QString>
#include <QWidget>

class QVBoxLayout;
class SkillsStore;
struct SkillReview;

// The detail's "安全" section for one skill folder: asks for a review in the background when it appears (the
// core remembers reviews by content, so an unchanged skill costs its hash only) and shows the verdict and each
// finding with its place and the matched text. It redraws itself from the store's review actions.
class SkillReviewSection final : public QWidget {
    Q_OBJECT

public:
    SkillReviewSection(SkillsStore* store, QString folder, QWidget* parent = nullptr);

    // The same findings list, for the install dialog: verdict, then one entry per finding.
    static void addFindings(QVBoxLayout* stack, const SkillReview& review, QWidget* parent);

private:
    void rebuild();

    SkillsStore* m_store;
    QString m_folder;
    QWidget* m_content = nullptr;
};
