/*
 * Builds a centred placeholder panel from an icon, a title, a description and a column of buttons
 * that starts empty. The constructor creates the labels and the layout once; the setters then
 * rewrite label text in place, and the getters read it back from the labels, so no separate copy
 * is kept. Buttons can be added at any time after construction and stack in the order of the
 * calls.
 */
#include "ContentUnavailableView.h"

#include "ProminentButton.h"
#include "Style.h"

#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

ContentUnavailableView::ContentUnavailableView(const QString& iconName, const QString& title,
                                               const QString& description, QWidget* parent)
    : QWidget(parent)
    , m_title(new QLabel(title, this))
    , m_description(new QLabel(description, this))
    , m_buttons(new QVBoxLayout) {
    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("unavailableIcon"));
    icon->setPixmap(QIcon::fromTheme(iconName).pixmap(48, 48));
    icon->setAlignment(Qt::AlignCenter);

    QFont titleFont = Style::font(Style::TextStyle::title3);
    titleFont.setBold(true);
    m_title->setObjectName(QStringLiteral("unavailableTitle"));
    m_title->setFont(titleFont);
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setWordWrap(true);

    m_description->setObjectName(QStringLiteral("unavailableDescription"));
    m_description->setFont(Style::font(Style::TextStyle::callout));
    m_description->setAlignment(Qt::AlignCenter);
    m_description->setWordWrap(true);
    // By default a QLabel guesses whether its text is rich text; fixed to plain, a description
    // containing "<b>" shows those characters as they are.
    m_description->setTextFormat(Qt::PlainText);
    m_description->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPalette dimmed = m_description->palette();
    dimmed.setColor(QPalette::WindowText, Style::secondary(palette()));
    m_description->setPalette(dimmed);
    // A hidden widget takes no room in the box layout, so an empty description leaves no blank
    // line. setDescription() applies the same rule.
    m_description->setVisible(!description.isEmpty());

    m_buttons->setSpacing(8);
    m_buttons->setAlignment(Qt::AlignHCenter);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(8);
    // This stretch and the equal one at the end share the spare height, which keeps the block
    // vertically centred.
    layout->addStretch(1);
    layout->addWidget(icon);
    layout->addSpacing(4);
    layout->addWidget(m_title);
    layout->addWidget(m_description);
    layout->addSpacing(6);
    layout->addLayout(m_buttons);
    layout->addStretch(1);
}

QString ContentUnavailableView::title() const {
    return m_title->text();
}

QString ContentUnavailableView::description() const {
    return m_description->text();
}

void ContentUnavailableView::setTitle(const QString& title) {
    m_title->setText(title);
}

void ContentUnavailableView::setDescription(const QString& description) {
    m_description->setText(description);
    m_description->setVisible(!description.isEmpty());
}

QPushButton* ContentUnavailableView::addButton(const QString& text, const QString& objectName, bool prominent) {
    QPushButton* button = prominent ? new ProminentButton(text, this) : new QPushButton(text, this);
    button->setObjectName(objectName);
    // The button is already a child of the panel, which deletes it; the returned pointer is for
    // the caller to connect, not to own.
    m_buttons->addWidget(button, 0, Qt::AlignHCenter);
    return button;
}
