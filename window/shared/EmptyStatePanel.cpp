#include "window/shared/EmptyStatePanel.h"

#include "window/shared/ProminentButton.h"
#include "window/shared/Style.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QVBoxLayout>

EmptyStatePanel::EmptyStatePanel(QWidget* parent)
    : QWidget(parent)
    , m_icon(new QLabel(this))
    , m_title(new QLabel(this))
    , m_description(new QLabel(this))
    , m_buttons(new QHBoxLayout) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(8);
    m_icon->setAlignment(Qt::AlignCenter);
    m_icon->setObjectName(QStringLiteral("emptyStateIcon"));
    m_title->setObjectName(QStringLiteral("emptyStateTitle"));
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setWordWrap(true);
    m_title->setTextFormat(Qt::PlainText);
    QFont titleFont = Style::font(Style::TextStyle::title2);
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    m_description->setObjectName(QStringLiteral("emptyStateDescription"));
    m_description->setAlignment(Qt::AlignCenter);
    m_description->setWordWrap(true);
    m_description->setTextFormat(Qt::PlainText);
    m_description->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_description->setFont(Style::font(Style::TextStyle::callout));
    m_buttons->setSpacing(10);
    m_buttons->addStretch(1);
    m_buttons->addStretch(1);

    // Centred as a block: without the stretches a tall column would spread the lines over its whole height.
    layout->addStretch(1);
    layout->addWidget(m_icon);
    layout->addWidget(m_title);
    layout->addWidget(m_description);
    layout->addSpacing(6);
    layout->addLayout(m_buttons);
    layout->addStretch(1);
    updateColours();
}

EmptyStatePanel* EmptyStatePanel::create(const QString& themeIconName, const QString& title, const QString& description,
                                         QWidget* parent) {
    auto* panel = new EmptyStatePanel(parent);
    panel->setIconName(themeIconName);
    panel->setTitle(title);
    panel->setDescription(description);
    return panel;
}

QWidget* EmptyStatePanel::centred(EmptyStatePanel* panel, QWidget* parent) {
    auto* holder = new QWidget(parent);
    auto* layout = new QGridLayout(holder);
    layout->addWidget(panel, 0, 0, Qt::AlignCenter);
    return holder;
}

void EmptyStatePanel::setIconName(const QString& themeIconName) {
    m_iconName = themeIconName;
    const int size = QFontMetrics(m_title->font()).height() * 2;
    m_icon->setPixmap(QIcon::fromTheme(themeIconName).pixmap(size, size));
}

void EmptyStatePanel::setTitle(const QString& title) {
    m_title->setText(title);
}

void EmptyStatePanel::setDescription(const QString& description) {
    m_description->setText(description);
    m_description->setVisible(!description.isEmpty());
}

QString EmptyStatePanel::title() const {
    return m_title->text();
}

QString EmptyStatePanel::description() const {
    return m_description->text();
}

void EmptyStatePanel::addButton(QWidget* button) {
    m_buttons->insertWidget(m_buttons->count() - 1, button);
}

QPushButton* EmptyStatePanel::addProminentButton(const QString& text, const QString& objectName) {
    auto* button = new ProminentButton(text, this);
    button->setObjectName(objectName);
    addButton(button);
    return button;
}

void EmptyStatePanel::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        updateColours();
        // The theme icons follow the palette (dark themes), so fetch them again.
        if (!m_iconName.isEmpty())
            setIconName(m_iconName);
    }
}

void EmptyStatePanel::updateColours() {
    QPalette secondary = m_description->palette();
    secondary.setColor(QPalette::WindowText, Style::secondary(palette()));
    m_description->setPalette(secondary);
    m_icon->setPalette(secondary);
}
