/*
 * Draws each agent kind's monochrome picture on a 64-unit grid, keeps one image per kind, and
 * turns it into single-colour pixmaps at any size. image() draws a kind on its first request and
 * returns the cached copy after that. tinted() scales that image to the requested device pixels
 * and swaps its colour for the given one, keeping only the alpha. Its results are cached under
 * kind, colour, pixel size and ratio. The cache is emptied once it holds more than 256 entries.
 */
#include "app/AgentIconImage.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace {

// Round caps and joins give the strokes soft ends; the black is irrelevant because tinted() keeps
// only alpha.
QPen roundPen(qreal width)
{
    return QPen(Qt::black, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// Six rounded rays around a dot.
void drawClaude(QPainter &p)
{
    p.setPen(roundPen(7));
    // Six rays 60 degrees apart, the first pointing straight up (90 degrees); y subtracts the sine
    // because image y grows downward, so i = 0 runs from (32, 23) to (32, 6).
    for (int i = 0; i < 6; ++i) {
        const qreal a = qDegreesToRadians(90.0 + i * 60.0);
        p.drawLine(QPointF(32 + 9 * qCos(a), 32 - 9 * qSin(a)),
            QPointF(32 + 26 * qCos(a), 32 - 26 * qSin(a)));
    }
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    // The dot's radius 4.5 stays inside the rays' inner radius of 9, leaving a gap around it.
    p.drawEllipse(QPointF(32, 32), 4.5, 4.5);
}

// A prompt in a rounded frame.
void drawCodex(QPainter &p)
{
    p.setPen(roundPen(5));
    p.drawRoundedRect(QRectF(7.5, 9.5, 49, 45), 11, 11);
    p.drawPolyline(QPolygonF({QPointF(20, 24), QPointF(29, 32), QPointF(20, 40)}));
    p.drawLine(QPointF(34, 40), QPointF(44, 40));
}

// An arrow rising out of an orbit.
void drawAntigravity(QPainter &p)
{
    p.setPen(roundPen(5));
    p.drawEllipse(QRectF(8, 38, 48, 16));
    p.setPen(roundPen(6));
    p.drawLine(QPointF(32, 44), QPointF(32, 10));
    p.drawPolyline(QPolygonF({QPointF(19, 23), QPointF(32, 10), QPointF(45, 23)}));
}

// The drawing functions use coordinates on a 64-unit grid, which match pixels here because Pixels
// is 64.
QImage draw(AgentKind kind)
{
    QImage image(
        AgentIconImage::Pixels, AgentIconImage::Pixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage's contents are undefined, so it is cleared first; everything not drawn must
    // have alpha 0.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    switch (kind) {
    case AgentKind::Claude:
        drawClaude(painter);
        break;
    case AgentKind::Codex:
        drawCodex(painter);
        break;
    case AgentKind::Antigravity:
        drawAntigravity(painter);
        break;
    }
    painter.end();
    // 64 / 16 gives a ratio of 4, so the image reports a logical size of 16 by 16.
    image.setDevicePixelRatio(qreal(AgentIconImage::Pixels) / AgentIconImage::Points);
    return image;
}

// Created on first use and never emptied; it holds at most one image per kind.
QHash<AgentKind, QImage> &cache()
{
    static QHash<AgentKind, QImage> images;
    return images;
}

} // namespace

namespace AgentIconImage {

QImage image(AgentKind kind)
{
    // The first request for a kind draws and stores it; later requests return the stored image.
    auto it = cache().find(kind);
    if (it == cache().end())
        it = cache().insert(kind, draw(kind));
    return *it;
}

QPixmap tinted(AgentKind kind, const QColor &color, int side, qreal devicePixelRatio)
{
    // Device pixels of the square: side 16 at ratio 1.5 gives 24; a side of 0 still gives 1.
    const int px = qMax(1, qRound(side * devicePixelRatio));
    // Rows of a long list draw the same few tints over and over.
    static QHash<QString, QPixmap> tints;
    // The ratio is part of the key because one pixel size can come from different pairs, such as
    // 16 at 2 and 32 at 1, and the pixmaps differ in the ratio they carry.
    const QString key = QStringLiteral("%1/%2/%3/%4")
                            .arg(int(kind))
                            .arg(color.rgba64().toArgb32())
                            .arg(px)
                            .arg(devicePixelRatio);
    if (const auto it = tints.constFind(key); it != tints.constEnd())
        return *it;
    // Past 256 entries every tint is dropped before the new one is added.
    if (tints.size() > 256)
        tints.clear();
    QImage out(px, px, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QImage source = image(kind);
    // Only this local copy changes its ratio; the cached image keeps 4. With a ratio of 1, the
    // whole 64-pixel source is scaled into the px square.
    source.setDevicePixelRatio(1.0);
    painter.drawImage(QRect(0, 0, px, px), source);
    // Keep the picture's alpha, take the colour of the context.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    // SourceIn replaces each pixel with the fill colour, weighted by the alpha already drawn, so
    // the shape keeps its edges and takes the given colour.
    painter.fillRect(out.rect(), color);
    painter.end();
    QPixmap pixmap = QPixmap::fromImage(out);
    // With the ratio set, the pixmap lays out at `side` logical pixels.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    tints.insert(key, pixmap);
    return pixmap;
}

} // namespace AgentIconImage
