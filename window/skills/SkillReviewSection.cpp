#include "window/skills/SkillReviewSection.h"

#include "store/ReviewActions.h"
#include "store/SkillsStore.h"
#include "window/shared/Style.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {

void setColour(QLabel* label, const QColor& colour) {
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, colour);
    label->setPalette(colours);
}

QLabel* textLine(const QString& objectName, const QString& text, Style::TextStyle style, QWidget* parent) {
    QLabel* label = Style::plainLabel(objectName, Style::font(style), parent);
    label->setText(text);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

SkillReviewSection::SkillReviewSection(SkillsStore* store, QString folder, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
    , m_folder(std::move(folder)) {
    setObjectName(QStringLiteral("reviewSection"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    ReviewActions* actions = store->reviewActions();
    connect(actions, &ReviewActions::reviewsChanged, this, [this](const QStringList& folders) {
        if (folders.contains(m_folder))
            rebuild();
    });
    rebuild();
    // Always asked again: the folder may have changed since the last review, and the answer is cached by content.
    actions->requestReview(m_folder);
}

void SkillReviewSection::addFindings(QVBoxLayout* stack, const SkillReview& review, QWidget* parent) {
    QLabel* verdict = textLine(QStringLiteral("reviewVerdict"), ReviewText::verdict(review), Style::TextStyle::body,
                               parent);
    const QPalette colours = verdict->palette();
    setColour(verdict, review.hasHigh()         ? Style::red(colours)
                       : review.isRisky()       ? Style::orange(colours)
                       : review.findings.isEmpty() ? Style::green(colours)
                                                   : Style::secondary(colours));
    stack->addWidget(verdict);
    for (qsizetype i = 0; i < review.findings.size(); ++i) {
        const ReviewFinding& finding = review.findings.at(i);
        QString where = finding.file;
        if (finding.line > 0)
            where += tr(" 第 %1 行").arg(finding.line);
        QLabel* message = textLine(QStringLiteral("reviewFinding:") + QString::number(i),
                                   ReviewText::severityText(finding.severity) + QStringLiteral(" · ") + where +
                                       tr("：") + finding.message + tr("（") + finding.code + tr("）"),
                                   Style::TextStyle::body, parent);
        if (finding.severity != ReviewSeverity::low)
            setColour(message, finding.severity == ReviewSeverity::high ? Style::red(colours) : Style::orange(colours));
        stack->addWidget(message);
        if (!finding.excerpt.isEmpty()) {
            QLabel* excerpt = textLine(QStringLiteral("reviewExcerpt:") + QString::number(i), finding.excerpt,
                                       Style::TextStyle::caption, parent);
            excerpt->setFont(Style::monospacedFont(Style::TextStyle::caption));
            // Plain text: the excerpt is the skill's own text and must never be read as markup.
            excerpt->setTextFormat(Qt::PlainText);
            setColour(excerpt, Style::secondary(colours));
            stack->addWidget(excerpt);
        }
    }
}

void SkillReviewSection::rebuild() {
    if (m_content) {
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = new QWidget(this);
    auto* stack = new QVBoxLayout(m_content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);
    auto* title = new QLabel(tr("安全"), m_content);
    title->setFont(Style::font(Style::TextStyle::headline));
    stack->addWidget(title);
    if (const auto review = m_store->reviewActions()->review(m_folder)) {
        addFindings(stack, *review, m_content);
        QLabel* note =
            textLine(QStringLiteral("reviewNote"), tr("只查找已知的可疑模式，没有发现并不代表可以放心运行。"),
                     Style::TextStyle::caption, m_content);
        setColour(note, Style::secondary(note->palette()));
        stack->addWidget(note);
    } else {
        QLabel* pending = textLine(QStringLiteral("reviewPending"), tr("正在检查…"), Style::TextStyle::body, m_content);
        setColour(pending, Style::secondary(pending->palette()));
        stack->addWidget(pending);
    }
    layout()->addWidget(m_content);
}
