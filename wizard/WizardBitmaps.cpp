// The pictures of the wizard's pages, drawn at the size of their control:
// page 01 shows the database feeding the favorites, page 06 the output
// folder with its subfolders, page 08 the finished conversion.
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "WizardTemplates.h"

namespace {

// The outline and text colour shared by every shape.
const QColor kInk(0x33, 0x44, 0x66);
// One colour per browser format, as the folders of page 06 show them.
const QColor kFormats[] = {QColor(0x2E, 0x7D, 0x32), QColor(0x15, 0x65, 0xC0), QColor(0x6A, 0x1B, 0x9A),
                           QColor(0xEF, 0x6C, 0x00), QColor(0xC6, 0x28, 0x28), QColor(0x00, 0x83, 0x8F)};

// Fills the whole image with a gradient that runs from top to bottom, then draws a one-pixel
// frame.
void Background(QPainter& p, const QRectF& r) {
    QLinearGradient sky(r.topLeft(), r.bottomLeft());
    sky.setColorAt(0, QColor(0xF4, 0xF8, 0xFC));
    sky.setColorAt(1, QColor(0xC9, 0xD9, 0xEA));
    p.fillRect(r, sky);
    p.setPen(QPen(kInk, 1));
    p.setBrush(Qt::NoBrush);
    // The half-pixel inset puts the one-wide pen on whole pixels inside the image edge.
    p.drawRect(r.adjusted(0.5, 0.5, -0.5, -0.5));
}

void Name(QPainter& p, const QRectF& r) {
    QFont font(QStringLiteral("DejaVu Serif"));
    // The text is a ninth of the image height but never under 10 pixels. For example, 180 px gives
    // 20 and 60 px gives 10.
    font.setPixelSize(std::max(10, static_cast<int>(r.height() / 9)));
    font.setItalic(true);
    font.setBold(true);
    p.setFont(font);
    p.setPen(kInk);
    // The name sits in the bottom-right corner, inset by 4% of the width and 3% of the height.
    p.drawText(r.adjusted(0, 0, -r.width() * 0.04, -r.height() * 0.03), Qt::AlignRight | Qt::AlignBottom,
               QStringLiteral("Quorrin"));
}

// A database drum of width w at the centre c.
void Drum(QPainter& p, QPointF c, double w, double h) {
    const double e = w * 0.28;  // height of the ellipse
    // The top ellipse takes the first e of the drum's height h, centred on c.
    QRectF top(c.x() - w / 2, c.y() - h / 2, w, e);
    QPainterPath body;
    body.moveTo(top.left(), top.center().y());
    body.lineTo(top.left(), top.center().y() + h - e);
    // The arc starts at 180 degrees and sweeps 180 degrees counter-clockwise, which draws the
    // lower half of the bottom ellipse, closing the body's outline.
    body.arcTo(QRectF(top.left(), top.top() + h - e, w, e), 180, 180);
    body.lineTo(top.right(), top.center().y());
    body.closeSubpath();
    QLinearGradient metal(top.left(), 0, top.right(), 0);
    metal.setColorAt(0, QColor(0x5C, 0x8D, 0xC8));
    metal.setColorAt(0.5, QColor(0xA9, 0xC8, 0xEC));
    metal.setColorAt(1, QColor(0x3E, 0x6A, 0xA6));
    p.setPen(QPen(kInk, 1.5));
    p.setBrush(metal);
    p.drawPath(body);
    p.setBrush(QColor(0xCF, 0xE0, 0xF5));
    p.drawEllipse(top);
    p.setBrush(Qt::NoBrush);
    // drawArc counts in sixteenths of a degree, unlike arcTo, hence the factor 16. The two bands
    // fall at one and two thirds of the body's straight part.
    for (int i = 1; i <= 2; ++i) p.drawArc(QRectF(top.left(), top.top() + i * (h - e) / 3, w, e), 180 * 16, 180 * 16);
}

void Arrow(QPainter& p, QPointF from, QPointF to, double width) {
    const QPointF d = to - from;
    const double len = std::hypot(d.x(), d.y());
    // A zero-length arrow has no direction, so it is skipped to avoid dividing by zero.
    if (len <= 0) return;
    const QPointF u = d / len, n(-u.y(), u.x());
    // u runs along the arrow and n across it. With width 10, the head is 22 long and its barbs
    // reach 13 to each side of the axis, while the shaft is 5 to each side.
    const double head = width * 2.2;
    QPolygonF shape;
    shape << from + n * width / 2 << to - u * head + n * width / 2 << to - u * head + n * width * 1.3 << to
          << to - u * head - n * width * 1.3 << to - u * head - n * width / 2 << from - n * width / 2;
    p.setPen(QPen(kInk.darker(110), 1));
    p.setBrush(QColor(0xF9, 0xA8, 0x25));
    p.drawPolygon(shape);
}

// A bookmark card with a folded corner and a ribbon of the given colour.
void Card(QPainter& p, const QRectF& r, const QColor& colour) {
    // The same length is cut from the top edge and the right edge, so the folded corner is a
    // 45-degree cut of 22% of the width.
    const double fold = r.width() * 0.22;
    QPainterPath sheet;
    sheet.moveTo(r.topLeft());
    sheet.lineTo(r.right() - fold, r.top());
    sheet.lineTo(r.right(), r.top() + fold);
    sheet.lineTo(r.bottomRight());
    sheet.lineTo(r.bottomLeft());
    sheet.closeSubpath();
    p.setPen(QPen(kInk, 1.2));
    p.setBrush(Qt::white);
    p.drawPath(sheet);
    QPolygonF ribbon;
    const double x = r.left() + r.width() * 0.18, w = r.width() * 0.2;
    // The ribbon hangs from the top to 45% of the height, with a V notch up to 36%.
    ribbon << QPointF(x, r.top()) << QPointF(x + w, r.top()) << QPointF(x + w, r.top() + r.height() * 0.45)
           << QPointF(x + w / 2, r.top() + r.height() * 0.36) << QPointF(x, r.top() + r.height() * 0.45);
    p.setBrush(colour);
    p.drawPolygon(ribbon);
    p.setPen(QPen(QColor(0xB0, 0xBE, 0xC5), 1.5));
    // Three grey text lines are drawn at 58%, 70% and 82% of the height.
    for (int i = 0; i < 3; ++i) {
        const double y = r.top() + r.height() * (0.58 + 0.12 * i);
        p.drawLine(QPointF(r.left() + r.width() * 0.15, y), QPointF(r.right() - r.width() * 0.15, y));
    }
}

void Folder(QPainter& p, const QRectF& r, const QColor& colour) {
    QPainterPath shape;
    // The tab is 18% of the height tall and runs over the left 38% of the width, then slopes down
    // to 45%.
    const double tab = r.height() * 0.18;
    shape.moveTo(r.left(), r.top() + tab);
    shape.lineTo(r.left(), r.bottom());
    shape.lineTo(r.right(), r.bottom());
    shape.lineTo(r.right(), r.top() + tab);
    shape.lineTo(r.left() + r.width() * 0.45, r.top() + tab);
    shape.lineTo(r.left() + r.width() * 0.38, r.top());
    shape.lineTo(r.left(), r.top());
    shape.closeSubpath();
    QLinearGradient shade(r.topLeft(), r.bottomLeft());
    // The shade goes from a lighter tint at the top to the given colour at the bottom.
    shade.setColorAt(0, colour.lighter(150));
    shade.setColorAt(1, colour);
    p.setPen(QPen(colour.darker(160), 1.2));
    p.setBrush(shade);
    p.drawPath(shape);
}

void Check(QPainter& p, QPointF c, double radius) {
    QRadialGradient glow(c, radius);
    glow.setColorAt(0, QColor(0x81, 0xC7, 0x84));
    glow.setColorAt(1, QColor(0x2E, 0x7D, 0x32));
    p.setPen(QPen(QColor(0x1B, 0x5E, 0x20), 2));
    p.setBrush(glow);
    p.drawEllipse(c, radius, radius);
    QPainterPath tick;
    tick.moveTo(c + QPointF(-radius * 0.5, 0));
    tick.lineTo(c + QPointF(-radius * 0.12, radius * 0.38));
    tick.lineTo(c + QPointF(radius * 0.55, -radius * 0.4));
    // The tick's pen is 18% of the radius wide, with rounded ends and joins.
    p.setPen(QPen(Qt::white, radius * 0.18, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(tick);
}

}  // namespace

QImage WizardBitmap(UINT id, const QSize& size) {
    // An empty size or any id other than these three gives a null image.
    if (size.isEmpty() || (id != IDB_WIZARD01 && id != IDB_WIZARD06 && id != IDB_WIZARD08)) return QImage();
    // Background paints every pixel first, so no uninitialised memory of the new image shows.
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(0, 0, size.width(), size.height());
    Background(p, r);
    const double w = r.width(), h = r.height();
    if (id == IDB_WIZARD01) {
        Drum(p, QPointF(w * 0.2, h * 0.45), w * 0.2, h * 0.42);
        Arrow(p, QPointF(w * 0.34, h * 0.45), QPointF(w * 0.52, h * 0.45), h * 0.07);
        // The five cards use kFormats[1] to [5]. Each is shifted 5.5% right and 4% down from the
        // last, and each later card is drawn over the earlier one.
        for (int i = 0; i < 5; ++i) {
            const QRectF card(w * (0.56 + 0.055 * i), h * (0.2 + 0.04 * i), w * 0.16, h * 0.36);
            Card(p, card, kFormats[i + 1]);
        }
    } else if (id == IDB_WIZARD06) {
        Folder(p, QRectF(w * 0.06, h * 0.16, w * 0.26, h * 0.62), QColor(0xF2, 0xC1, 0x4E));
        Arrow(p, QPointF(w * 0.34, h * 0.47), QPointF(w * 0.46, h * 0.47), h * 0.09);
        // Six folders are laid out in a 3 by 2 grid: i % 3 picks the column at 50, 65 or 80% of
        // the width, and i / 3 picks the row at 12 or 50% of the height. For example, i = 4 lands
        // at 0.65w, 0.50h.
        for (int i = 0; i < 6; ++i) {
            const double x = w * (0.5 + 0.15 * (i % 3)), y = h * (0.12 + 0.38 * (i / 3));
            Folder(p, QRectF(x, y, w * 0.12, h * 0.3), kFormats[i]);
        }
    } else {
        // Given the check at the top, only IDB_WIZARD08 reaches this branch.
        Check(p, QPointF(w * 0.5, h * 0.42), std::min(w, h) * 0.24);
    }
    // The name is drawn last, so it lies over the picture.
    Name(p, r);
    return image;
}
