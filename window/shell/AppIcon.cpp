#include "window/shell/AppIcon.h"

#include "window/shared/IconTheme.h"

#include <QPainter>
#include <QPainterPath>

namespace AppIcon {

QPixmap menuBarImage(const QColor& color, const QIcon& symbol, int size, qreal devicePixelRatio) {
    QPixmap image(QSize(size, size) * devicePixelRatio);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);

    // Geometry in the 18-point design grid, scaled to the asked size.
    const qreal scale = qreal(size) / menuBarIconSize;
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(scale, scale);
    QPen pen(color, 1.4);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(0, 0, menuBarIconSize, menuBarIconSize).adjusted(1.5, 1.5, -1.5, -1.5), 4.5, 4.5);

    if (!symbol.isNull()) {
        // The symbol's natural size at the text size the mark was designed with.
        const qreal symbolSize = 11;
        const qreal origin = (menuBarIconSize - symbolSize) / 2;
        const QSize pixelSize = QSize(qRound(symbolSize * scale), qRound(symbolSize * scale));
        QPixmap glyph = symbol.pixmap(pixelSize, devicePixelRatio);
        if (!glyph.isNull()) {
            // Monochrome whatever colour the theme drew it in, so the tray can treat it as a mask.
            QPainter tint(&glyph);
            tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
            tint.fillRect(glyph.rect(), color);
            tint.end();
            painter.drawPixmap(QRectF(origin, origin, symbolSize, symbolSize), glyph, glyph.rect());
        }
    }
    return image;
}

QIcon menuBarIcon(const QColor& color) {
    const QIcon symbol = QIcon::fromTheme(QStringLiteral("insert-link"));
    QIcon icon;
    for (const int size : {menuBarIconSize, 22, 24, 32, 48, 64})
        icon.addPixmap(menuBarImage(color, symbol, size));
    icon.setIsMask(true);
    return icon;
}

QIcon windowIcon() {
    IconTheme::initializeResources();
    return QIcon(QStringLiteral(":/corvala/corvala.svg"));
}

} // namespace AppIcon
