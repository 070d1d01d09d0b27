#include "window/skills/LinkRowView.h"

#include "core/links/StatusVocabulary.h"

#include "window/shared/CapsuleLabel.h"
#include "window/shared/ElidedPathLabel.h"
#include "window/shared/Style.h"
#include "window/shared/ToggleSwitch.h"
#include "window/skills/EffectiveLoadText.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

LinkRowView::LinkRowView(const QString& title, const QString& path, StatusPlace place, QWidget* parent)
    : QFrame(parent)
    , m_place(place)
    , m_title(new ElidedPathLabel(this))
    , m_pill(new CapsuleLabel(6, 2, this))
    , m_target(new ElidedPathLabel(this))
    , m_path(new ElidedPathLabel(this))
    , m_revealButton(new QPushButton(tr("在 Finder 中打开"), this))
    , m_removeButton(new QPushButton(tr("移除失效链接"), this))
    , m_switch(new ToggleSwitch(this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(12);

    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    auto* titleLine = new QHBoxLayout;
    titleLine->setSpacing(6);
    m_title->setObjectName(QStringLiteral("linkTitle"));
    // A long project name is shortened in the middle rather than widening the column.
    m_title->setFullText(title);
    m_title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    QFont titleFont = Style::font(Style::TextStyle::body);
    titleFont.setWeight(QFont::Medium);
    m_title->setFont(titleFont);
    m_pill->setObjectName(QStringLiteral("statusPill"));
    titleLine->addWidget(m_title);
    titleLine->addWidget(m_pill, 0, Qt::AlignVCenter);
    // Where a foreign link leads, on the title line so the row keeps one height in every status.
    m_target->setObjectName(QStringLiteral("linkTarget"));
    m_target->setFont(Style::monospacedFont(Style::TextStyle::caption2));
    m_target->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    titleLine->addWidget(m_target, 1, Qt::AlignVCenter);
    titleLine->addStretch(0);
    text->addLayout(titleLine);
    m_path->setObjectName(QStringLiteral("linkPath"));
    m_path->setFont(Style::monospacedFont(Style::TextStyle::caption2));
    m_path->setFullText(path);
    text->addWidget(m_path);
    layout->addLayout(text, 1);

    m_revealButton->setObjectName(QStringLiteral("revealLinkButton"));
    m_revealButton->setFont(Style::font(Style::TextStyle::caption));
    m_revealButton->setToolTip(m_revealButton->text());
    // The button comes and goes with the status; its slot keeps the row as tall as with it, so flipping a switch
    // never moves the rows below.
    auto* buttonSlot = new QWidget(this);
    auto* slotLayout = new QHBoxLayout(buttonSlot);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    m_revealButton->setParent(buttonSlot);
    slotLayout->addWidget(m_revealButton);
    m_removeButton->setObjectName(QStringLiteral("removeDanglingLinkButton"));
    m_removeButton->setFont(Style::font(Style::TextStyle::caption));
    m_removeButton->setToolTip(tr("只移除这个不再指向任何地方的软链接"));
    m_removeButton->setParent(buttonSlot);
    slotLayout->addWidget(m_removeButton);
    buttonSlot->setMinimumHeight(std::max(m_revealButton->sizeHint().height(), m_removeButton->sizeHint().height()));
    buttonSlot->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    layout->addWidget(buttonSlot, 0, Qt::AlignVCenter);
    m_switch->setObjectName(QStringLiteral("linkSwitch"));
    layout->addWidget(m_switch, 0, Qt::AlignVCenter);

    // One height in every status, and never squeezed when the page is short of room: nothing below moves.
    setFixedHeight(sizeHint().height());

    // `clicked`, not `toggled`: only the user's flip is an action; setting the status moves the switch silently.
    connect(m_switch, &ToggleSwitch::clicked, this, &LinkRowView::toggled);
    connect(m_revealButton, &QPushButton::clicked, this, &LinkRowView::revealRequested);
    connect(m_removeButton, &QPushButton::clicked, this, &LinkRowView::removeRequested);
    updateLook();
}

void LinkRowView::setStatus(const SymlinkStatus& status) {
    m_status = status;
    updateLook();
}

QString LinkRowView::pillText() const {
    return m_pill->text();
}

void LinkRowView::updateLook() {
    const QPalette& colours = palette();
    QFont pillFont = Style::font(Style::TextStyle::caption2);
    const StatusLook look = statusLook(m_status, m_place);
    m_pill->setText(look.words);
    switch (look.role) {
    case StatusRole::linked:
        m_pill->setColours(Style::withOpacity(Style::green(colours), 0.15), Style::green(colours));
        break;
    case StatusRole::idle:
        m_pill->setColours(Qt::transparent, Style::secondary(colours));
        break;
    case StatusRole::caution:
    case StatusRole::conflict:
        m_pill->setColours(Style::withOpacity(Style::orange(colours), 0.20), Style::orange(colours));
        break;
    }
    // Plain text for "not enabled"; the capsules carry a medium weight.
    if (look.role != StatusRole::idle)
        pillFont.setWeight(QFont::Medium);
    m_pill->setFont(pillFont);
    // The same margins for every status (a transparent capsule for "not enabled"): the title line keeps its height.
    m_pill->setContentsMargins(QMargins(6, 2, 6, 2));

    QPalette pathColours = m_path->palette();
    pathColours.setColor(QPalette::WindowText, Style::secondary(colours));
    m_path->setPalette(pathColours);

    QPalette targetColours = m_target->palette();
    targetColours.setColor(QPalette::WindowText, Style::orange(colours));
    m_target->setPalette(targetColours);
    m_target->setFullText(m_status.isForeignLink()
                              ? QStringLiteral("→ ") + EffectiveLoadText::displayedFolder(m_status.path)
                              : QString());
    m_target->setToolTip(m_status.isForeignLink() ? m_status.path : QString());
    m_target->setVisible(m_status.isForeignLink());

    const bool dangling = m_status.kind == SymlinkStatus::Kind::danglingLink;
    // A dangling link has nothing to show in the file manager; what it offers instead is to go.
    m_revealButton->setVisible(m_status.hasWarning() && !dangling);
    m_removeButton->setVisible(dangling);
    m_switch->setChecked(m_status.isLinkedToSource());
    // A real folder in the way cannot be switched either way: neither linking over it nor removing it is allowed.
    m_switch->setEnabled(m_status.kind != SymlinkStatus::Kind::conflictEntity);
    update();
}

void LinkRowView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& colours = palette();
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(shape, 8, 8);
    if (m_status.hasWarning()) {
        painter.fillPath(path, Style::withOpacity(Style::orange(colours), 0.08));
        painter.setPen(QPen(Style::withOpacity(Style::orange(colours), 0.40), 1.0));
        painter.drawPath(path);
    } else {
        painter.fillPath(path, Style::withOpacity(Style::secondary(colours), 0.06));
    }
    QFrame::paintEvent(event);
}

void LinkRowView::changeEvent(QEvent* event) {
    QFrame::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        updateLook();
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        setMinimumHeight(0);
        setMaximumHeight(QWIDGETSIZE_MAX);
        setFixedHeight(sizeHint().height());
    }
}
