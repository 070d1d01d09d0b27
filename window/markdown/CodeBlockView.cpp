#include "window/markdown/CodeBlockView.h"

#include "window/shared/HorizontalScrollArea.h"
#include "window/shared/Style.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr qreal cornerRadius = 8;
constexpr int scrollAreaInset = 4;

} // namespace

CodeBlockView::CodeBlockView(std::optional<QString> language, QString code, QWidget* parent)
    : QWidget(parent)
    , m_language(std::move(language))
    , m_code(std::move(code)) {
    const QColor secondary = Style::secondary(palette());

    m_header = new QWidget(this);
    auto* headerLayout = new QHBoxLayout(m_header);
    headerLayout->setContentsMargins(10, 6, 10, 6);
    headerLayout->setSpacing(6);

    auto* languageLabel =
        new QLabel(m_language.value_or(QString()).isEmpty() ? QStringLiteral("code") : *m_language, m_header);
    languageLabel->setObjectName(QStringLiteral("codeLanguageLabel"));
    languageLabel->setTextFormat(Qt::PlainText);
    languageLabel->setFont(Style::monospacedFont(Style::TextStyle::caption2));
    QPalette languageColours = languageLabel->palette();
    languageColours.setColor(QPalette::WindowText, secondary);
    languageLabel->setPalette(languageColours);
    headerLayout->addWidget(languageLabel);
    headerLayout->addStretch(1);

    m_copyButton = new QToolButton(m_header);
    m_copyButton->setObjectName(QStringLiteral("copyButton"));
    m_copyButton->setAutoRaise(true);
    m_copyButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_copyButton->setFont(Style::font(Style::TextStyle::caption2));
    m_copyButton->setIconSize(QSize(12, 12));
    m_copyButton->setCursor(Qt::PointingHandCursor);
    QPalette buttonColours = m_copyButton->palette();
    buttonColours.setColor(QPalette::ButtonText, secondary);
    m_copyButton->setPalette(buttonColours);
    connect(m_copyButton, &QToolButton::clicked, this, &CodeBlockView::copyCode);
    headerLayout->addWidget(m_copyButton);
    updateCopyButton();

    auto* codeLabel = new QLabel;
    codeLabel->setObjectName(QStringLiteral("codeLabel"));
    codeLabel->setTextFormat(Qt::PlainText);
    codeLabel->setText(m_code);
    codeLabel->setWordWrap(false);
    codeLabel->setFont(Style::monospacedFont(Style::TextStyle::callout));
    // Together with the scroll area's inset below, the code sits 10 pixels from every edge.
    codeLabel->setContentsMargins(10 - scrollAreaInset, 10, 10 - scrollAreaInset, 10 - scrollAreaInset);
    codeLabel->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    codeLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* scrollArea = new HorizontalScrollArea(codeLabel, this);
    scrollArea->setObjectName(QStringLiteral("codeScrollArea"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_header);
    // Inset so that a scroll bar stays inside the rounded outline.
    auto* body = new QVBoxLayout;
    body->setContentsMargins(scrollAreaInset, 0, scrollAreaInset, scrollAreaInset);
    body->addWidget(scrollArea);
    layout->addLayout(body);
}

void CodeBlockView::copyCode() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(m_code);
    setCopied(true);
    // A second press does not postpone the first reset: the confirmation ends after the first press's delay.
    QTimer::singleShot(copiedDurationMs, this, [this] { setCopied(false); });
}

void CodeBlockView::setCopied(bool copied) {
    if (m_copied == copied)
        return;
    m_copied = copied;
    updateCopyButton();
    emit copiedChanged(m_copied);
}

void CodeBlockView::updateCopyButton() {
    if (m_copied) {
        m_copyButton->setIcon(QIcon::fromTheme(QStringLiteral("object-select-symbolic")));
        m_copyButton->setText(tr("已复制"));
    } else {
        m_copyButton->setIcon(QIcon::fromTheme(QStringLiteral("edit-copy")));
        m_copyButton->setText(tr("复制"));
    }
}

void CodeBlockView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor secondary = Style::secondary(palette());
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(frame, cornerRadius, cornerRadius);

    painter.fillPath(shape, Style::withOpacity(secondary, 0.06));
    painter.save();
    painter.setClipPath(shape);
    painter.fillRect(m_header->geometry(), Style::withOpacity(secondary, 0.10));
    painter.restore();
    painter.setPen(QPen(Style::withOpacity(secondary, 0.15), 1));
    painter.drawPath(shape);
}
