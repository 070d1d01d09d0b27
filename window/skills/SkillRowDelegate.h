#pragma once

#include "core/skills/SkillReview.h"

#include "core/agents/AgentTarget.h"
#include "core/config/ProjectItem.h"
#include "core/links/SymlinkStatus.h"
#include "core/skills/SkillItem.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QStyledItemDelegate>

#include <optional>

class QAbstractItemView;
class SkillsStore;
class WindowState;

// Paints one skill row of the list (name, group capsule, description, and either the agent badges or the project
// mount pill) and answers the clicks and tooltips of those controls. The rows are painted, not widgets, so a list
// of thousands of skills stays light; what a row shows is read from the store at paint time.
//
// The same layout function serves painting, hit testing and tooltips, so what is drawn is what is clicked.
class SkillRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT

public:
    // The colour families of the controls.
    enum class Tone {
        accent,     // accent fill, white text
        accentTint, // accent at 20 %, accent text
        neutral,    // secondary at 14 %, secondary text
        warning,    // orange at 25 %, orange text
    };

    struct Control {
        enum class Kind { badge, overflowCounter, mountPill };

        Kind kind = Kind::badge;
        QString targetID; // a badge's agent id; empty otherwise
        QString text;
        Tone tone = Tone::neutral;
        QString toolTip;
        QRect rect;
        // A badge of an agent that loads the skill through another folder it reads, not its own: drawn as
        // loaded, with a corner mark.
        bool loadedElsewhere = false;
        // The agent's skill-list budget shortens or drops the skill: what it does, in words; drawn as a bar at
        // the badge's foot.
        QString listCut;
        // A badge of an agent that would load the skill while its own switch holds it back: drawn muted and
        // struck through.
        bool switchedOff = false;

        bool isClickable() const { return kind != Kind::overflowCounter; }
    };

    struct RowLayout {
        QRect nameRect;
        QString elidedName;
        QRect groupRect;
        QRect descriptionRect;
        int descriptionLines = 0;
        int descriptionLineHeight = 0;
        QList<Control> controls;
        std::optional<FindingSeverity> checkMark; // red for an error, orange for a warning
        QRect checkMarkRect;
        std::optional<ReviewSeverity> reviewMark; // the review found something high (red) or medium (orange)
        QRect reviewMarkRect;
        QRect updateRect; // the "可更新" capsule after the name and group; empty when there is none or no room
    };

    // The severity a row marks (errors and warnings only), and what its tooltip says.
    static std::optional<FindingSeverity> markedSeverity(const SkillItem& skill);
    static QString checkMarkToolTip(const SkillItem& skill);
    static QString reviewMarkToolTip(const SkillReview& review);
    // What the capsule of a skill whose source has an update says.
    static QString updateCapsuleText();

    // `view` is the list the rows belong to; its viewport width decides where descriptions wrap.
    SkillRowDelegate(SkillsStore* store, WindowState* state, QAbstractItemView* view);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // Where everything of `skill` goes inside the row rectangle `rect`.
    RowLayout rowLayout(const QRect& rect, const SkillItem& skill) const;
    // The badges and counter (no project selected) or the mount pill (a project selected), without positions, as a
    // row wide enough for all of them shows them.
    QList<Control> trailingControls(const SkillItem& skill) const;
    // Whether rows show the group capsule; a list of one group leaves it out, since every row would say the same.
    bool showsGroup() const { return m_showsGroup; }
    void setShowsGroup(bool shows) { m_showsGroup = shows; }
    // The clickable control under `pos`, if any.
    std::optional<Control> clickableControlAt(const QRect& rect, const SkillItem& skill, const QPoint& pos) const;
    // Runs the action of a clicked badge or pill.
    void activate(const Control& control, const SkillItem& skill);

private:
    struct TextMeasure {
        int advance = 0;
        int lineHeight = 0;
    };

    qsizetype fullBadgeCount() const;
    // The first `visibleCount` agents as badges, the rest folded into a counter.
    QList<Control> agentBadges(const SkillItem& skill, qsizetype visibleCount) const;
    Control mountPill(const SkillItem& skill, const ProjectItem& project) const;
    QSize controlSize(const Control& control) const;
    int controlsWidth(const QList<Control>& controls) const;
    int firstLineHeight(const QString& name) const;
    int nameLineHeight(const QString& name) const;
    TextMeasure descriptionMeasure(const QString& description) const;
    int availableDescriptionWidth(int rowWidth) const;

    SkillsStore* m_store;
    WindowState* m_state;
    QPointer<QAbstractItemView> m_view;
    bool m_showsGroup = true;
    // Widths and line heights of descriptions and names, measured once: rows are sized for every skill each time
    // the list lays out.
    mutable QHash<QString, TextMeasure> m_descriptionMeasures;
    mutable QHash<QString, int> m_nameHeights;
};
