/*
 * Paints both pictures with QPainter at run time, with every coordinate a fraction of the
 * picture's size so the shapes scale. LoadTrayIcon packs six sizes of the icon into one QIcon.
 * LoadWelcomeBitmap lays a gradient, four faint stars, the icon drawn at 128 pixels and the name
 * onto the splash.
 */
#include "VanteloResources.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>
#include <QtMath>

#include "platform/gui/dialog.h"

namespace {

const QColor kDeep(0x1F, 0x4E, 0x8C);
const QColor kLight(0x5B, 0x9B, 0xD5);
const QColor kStar(0xFF, 0xD1, 0x4A);

QPolygonF Star(const QPointF& centre, qreal outer, qreal inner) {
    // Ten corners, alternately on the outer and the inner radius and 36 degrees apart, make a
    // five-pointed star; i = 0 sits at -90 degrees, straight above the centre, since y grows
    // downwards.
    QPolygonF star;
    for (int i = 0; i < 10; ++i) {
        const qreal r = (i % 2 == 0) ? outer : inner;
        const qreal a = -M_PI / 2 + i * M_PI / 5;
        star << QPointF(centre.x() + r * std::cos(a), centre.y() + r * std::sin(a));
    }
    return star;
}

// A bookmark ribbon on a rounded blue square, with a star on it.
QPixmap IconPixmap(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    QLinearGradient fill(0, 0, 0, s);
    fill.setColorAt(0, kLight);
    fill.setColorAt(1, kDeep);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(s * 0.04, s * 0.04, s * 0.92, s * 0.92), s * 0.18, s * 0.18);
    QPainterPath ribbon;
    ribbon.moveTo(s * 0.28, s * 0.14);
    ribbon.lineTo(s * 0.72, s * 0.14);
    ribbon.lineTo(s * 0.72, s * 0.88);
    ribbon.lineTo(s * 0.50, s * 0.70);
    ribbon.lineTo(s * 0.28, s * 0.88);
    ribbon.closeSubpath();
    p.setBrush(Qt::white);
    p.drawPath(ribbon);
    p.setBrush(kStar);
    // The outline is 1/32 of the size wide: 1 pixel at 32, 2 at 64.
    p.setPen(QPen(QColor(0xC0, 0x8A, 0x00), s / 32.0));
    p.drawPolygon(Star(QPointF(s * 0.50, s * 0.40), s * 0.19, s * 0.08));
    return pixmap;
}

}  // namespace

QIcon LoadTrayIcon() {
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64}) icon.addPixmap(IconPixmap(size));
    return icon;
}

QImage LoadWelcomeBitmap(const QSize& size) {
    QImage image(size.isValid() ? size : QSize(320, 150), QImage::Format_RGB32);
    const qreal w = image.width();
    const qreal h = image.height();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    QLinearGradient sky(0, 0, w, h);
    sky.setColorAt(0, kLight);
    sky.setColorAt(1, kDeep);
    p.fillRect(image.rect(), sky);
    // A few faint stars behind the name.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 60));
    // Each spot gives x and y as fractions of the width and height, and the inner radius as a
    // fraction of the height, with the outer radius twice that: at a height of 150 the first star
    // has radii 7.5 and 15.
    const qreal spots[][3] = {{0.08, 0.20, 0.05}, {0.90, 0.18, 0.04}, {0.82, 0.80, 0.06}, {0.15, 0.82, 0.03}};
    for (const auto& spot : spots) p.drawPolygon(Star(QPointF(w * spot[0], h * spot[1]), h * spot[2] * 2, h * spot[2]));
    const qreal iconSize = h * 0.55;
    p.drawPixmap(QRectF(w * 0.06, (h - iconSize) / 2, iconSize, iconSize), IconPixmap(128), QRectF(0, 0, 128, 128));
    QFont font = plat::gui::DialogFont("ＭＳ Ｐゴシック", 16);
    // The pixel size replaces the size 16 given to DialogFont: at a height of 150 the name is 45
    // pixels high.
    font.setPixelSize(static_cast<int>(h * 0.30));
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    const QRectF text(w * 0.06 + iconSize + w * 0.04, 0, w, h);
    p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Vantelo"));
    p.setPen(QColor(255, 255, 255, 120));
    p.drawRect(QRectF(0.5, 0.5, w - 1, h - 1));
    return image;
}
