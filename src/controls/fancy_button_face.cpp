#include "controls/fancy_button_face.h"

#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>

#include <cmath>

// Geometry note: the platform's round-rectangle and elliptic regions leave out one more pixel on
// the right and bottom than their rectangle says, which the inset coordinates of the rings and
// of the pressed face make up for. Here an area always covers exactly its pixels, so the ring of
// step c covers the pixels inset by c + 1 on all four sides and the pressed face's region the
// pixels 1 ... Width - 4. Plain rectangles (no corner left) are treated the same way, so a square
// button's frame is as wide on the right as on the left. Curved edges are antialiased; straight
// edges and faces keep their colours exactly.

namespace {

QRectF insetArea(QSize size, int inset)
{
    return QRectF(inset, inset, size.width() - 2 * inset, size.height() - 2 * inset);
}

int minSide(QSize size)
{
    return std::min(size.width(), size.height());
}

// frame + round((face - frame) x t), halves to even as the platform rounds.
QColor ringColor(const QColor &frame, const QColor &face, double t)
{
    auto channel = [t](int from, int to) { return from + int(std::nearbyint((to - from) * t)); };
    return QColor(channel(frame.red(), face.red()),
                  channel(frame.green(), face.green()),
                  channel(frame.blue(), face.blue()));
}

void PaintHighlight(QPainter &painter, const FancyFace &f)
{
    const int W = f.size.width(), H = f.size.height();
    int rx = 0, ry = 0;
    switch (f.shape) {
    case btnOval:
        rx = W / 2;
        ry = H / 2;
        break;
    case btnCapsule:
        rx = ry = minSide(f.size) / 2;
        break;
    case btnRectangle:
        rx = ry = f.cornerRadius;
        break;
    }
    QPen pen(blendRgb(f.frame, Qt::white, 65), 1);
    pen.setCapStyle(Qt::FlatCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // A 1-pixel pen is centred on the pixel: lines run through x + 0.5 and stop one pixel short.
    if (rx > 0 && ry > 0)
        painter.drawArc(QRectF(2.5, 2.5, 2 * rx - 1, 2 * ry - 1), 90 * 16, 90 * 16);
    if (H - ry - 1 > ry + 1)
        painter.drawLine(QPointF(2.5, ry + 1), QPointF(2.5, H - ry - 1));
    if (W - rx - 1 > rx + 1)
        painter.drawLine(QPointF(rx + 1, 2.5), QPointF(W - rx - 1, 2.5));
}

void PaintGradientFrame(QPainter &painter, const FancyFace &f)
{
    const QColor face = f.hovered ? blendRgb(f.face, Qt::white, 12) : f.face;
    const int w = f.frameWidth;
    const int d = f.shape == btnCapsule ? minSide(f.size) : 2 * f.cornerRadius;
    painter.setPen(Qt::NoPen);
    for (int c = 0; c < w; ++c) {
        const QRectF area = insetArea(f.size, c + 1);
        if (area.width() <= 0 || area.height() <= 0)
            break;
        // A quarter-circle profile: frame colour at the outer ring, nearly the face inside.
        const double t = std::sqrt(double(w * w - (w - c) * (w - c))) / w;
        const QPainterPath ring
                = f.shape == btnOval ? ellipsePath(area) : roundRectPath(area, d - 2 * c);
        painter.fillPath(ring, ringColor(f.frame, face, t));
    }
    PaintHighlight(painter, f);
}

void PaintPressedFace(QPainter &painter, const FancyFace &f)
{
    const QRectF area(1, 1, f.size.width() - 4, f.size.height() - 4);
    if (area.width() <= 0 || area.height() <= 0)
        return;
    QPainterPath region;
    if (f.shape == btnOval) {
        region = ellipsePath(area);
    } else {
        const int d = f.shape == btnCapsule ? minSide(f.size) : 2 * f.cornerRadius - 4;
        region = roundRectPath(area, d);
    }
    struct Band
    {
        QPointF offset;
        QColor color;
    };
    // Dark bands along the upper and left inner edge, a light band along the lower and right
    // one, and the face itself two pixels down and right.
    const Band bands[] = {
            {{0, 0}, blendRgb(f.face, f.frame, 70)},
            {{1, 1}, blendRgb(f.face, f.frame, 40)},
            {{3, 3}, f.buttonHighlight},
            {{2, 2}, blendRgb(f.face, f.frame, 15)},
    };
    for (const Band &band : bands)
        painter.fillPath(region.translated(band.offset), band.color);
}

QString cacheKey(const FancyFace &f, qreal devicePixelRatio)
{
    return QStringLiteral("nuvo-fancy-face:%1:%2:%3:%4x%5:%6:%7:%8:%9:%10%11:%12")
            .arg(int(f.shape))
            .arg(f.cornerRadius)
            .arg(f.frameWidth)
            .arg(f.size.width())
            .arg(f.size.height())
            .arg(f.face.rgba(), 0, 16)
            .arg(f.frame.rgba(), 0, 16)
            .arg(f.background.rgba(), 0, 16)
            .arg(f.buttonHighlight.rgba(), 0, 16)
            .arg(int(f.hovered))
            .arg(int(f.pressed))
            .arg(devicePixelRatio);
}

} // namespace

void PaintFancyFace(QPainter &painter, const FancyFace &f)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    // The soft outer edge, 20 % frame colour and 80 % background, stays as the outermost pixel.
    painter.fillPath(buttonShapePath(f.shape, f.size, f.cornerRadius),
                     blendRgb(f.frame, f.background, 80));
    if (f.pressed)
        PaintPressedFace(painter, f);
    else
        PaintGradientFrame(painter, f);
    painter.restore();
}

void DrawCachedFancyFace(QPainter &painter, const FancyFace &face, qreal devicePixelRatio)
{
    if (face.size.isEmpty())
        return;
    const QString key = cacheKey(face, devicePixelRatio);
    QPixmap pixmap;
    if (!QPixmapCache::find(key, &pixmap)) {
        pixmap = QPixmap(face.size * devicePixelRatio);
        pixmap.setDevicePixelRatio(devicePixelRatio);
        pixmap.fill(Qt::transparent);
        QPainter facePainter(&pixmap);
        PaintFancyFace(facePainter, face);
        facePainter.end();
        QPixmapCache::insert(key, pixmap);
    }
    painter.drawPixmap(0, 0, pixmap);
}
