#include "window/shared/IconLabel.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>

IconLabel::IconLabel(const QString& iconName, const QString& text, QWidget* parent)
    : QWidget(parent)
    , m_iconName(iconName)
    , m_text(text)
    , m_icon(new QLabel(this))
    , m_label(new QLabel(this)) {
    m_label->setObjectName(QStringLiteral("iconLabelText"));
    m_label->setTextFormat(Qt::PlainText);
    m_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(m_icon);
    layout->addWidget(m_label, 1);
    updateIcon();
    updateText();
}

QString IconLabel::text() const {
    return m_text;
}

void IconLabel::setText(const QString& text) {
    if (text == m_text)
        return;
    m_text = text;
    updateText();
}

void IconLabel::setIconName(const QString& iconName) {
    if (iconName == m_iconName)
        return;
    m_iconName = iconName;
    updateIcon();
}

void IconLabel::setTextFont(const QFont& font) {
    m_label->setFont(font);
    updateIcon();
    updateText();
}

void IconLabel::setTextColor(const QColor& color) {
    QPalette palette = m_label->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    m_label->setPalette(palette);
    m_color = color;
    updateIcon();
}

void IconLabel::setElideMode(Qt::TextElideMode mode) {
    m_elideMode = mode;
    // An elided label may shrink below its text; a plain one keeps its full width.
    m_label->setSizePolicy(mode == Qt::ElideNone ? QSizePolicy::Preferred : QSizePolicy::Ignored,
                           QSizePolicy::Preferred);
    updateText();
}

void IconLabel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_elideMode != Qt::ElideNone)
        updateText();
}

void IconLabel::updateIcon() {
    const int side = QFontMetrics(m_label->font()).height();
    const QIcon icon = QIcon::fromTheme(m_iconName);
    m_icon->setPixmap(m_color.isValid() ? tintedPixmap(icon, {side, side}, m_color, devicePixelRatioF())
                                        : icon.pixmap(side, side));
    m_icon->setVisible(!m_iconName.isEmpty());
}

QPixmap IconLabel::tintedPixmap(const QIcon& icon, const QSize& size, const QColor& color, qreal devicePixelRatio) {
    QPixmap pixmap = icon.pixmap(size, devicePixelRatio);
    if (pixmap.isNull())
        return pixmap;
    QPainter painter(&pixmap);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(QRect(QPoint(0, 0), pixmap.size()), color);
    return pixmap;
}

void IconLabel::updateText() {
    if (m_elideMode == Qt::ElideNone) {
        m_label->setText(m_text);
        return;
    }
    m_label->setText(QFontMetrics(m_label->font()).elidedText(m_text, m_elideMode, m_label->width()));
    m_label->setToolTip(m_label->text() == m_text ? QString() : m_text);
}
