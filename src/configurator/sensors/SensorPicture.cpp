/*
 * Draws the two pictures declared in the header with QPainter on a transparent square pixmap,
 * every coordinate a fraction of `size` so each picture scales with it. The sensor is three
 * concentric circles. The lux meter is a rounded body with a display marked "lx", a dark circle
 * near its foot, and a cable to an oval light sensor at the top right.
 */
#include "configurator/sensors/SensorPicture.h"

#include <QPainter>

namespace brisa {

QPixmap sensorPicture(int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF body(size * 0.1, size * 0.1, size * 0.8, size * 0.8);
    // The pen width grows with the picture: 1 px plus a fortieth of the size, e.g. 2.0 at size 40
    // and 4.0 at size 120.
    p.setPen(QPen(QColor(0x80, 0x80, 0x80), size / 40.0 + 1));
    p.setBrush(QColor(0xF4, 0xF4, 0xF4));
    p.drawEllipse(body);
    p.setBrush(QColor(0xD8, 0xD8, 0xE0));
    // adjusted() moves each side in by 0.22 of the size, so the inner ring spans 0.32..0.68 of the
    // picture inside a body spanning 0.1..0.9.
    p.drawEllipse(body.adjusted(size * 0.22, size * 0.22, -size * 0.22, -size * 0.22));
    p.setBrush(QColor(0x40, 0x40, 0x50));
    p.drawEllipse(QPointF(size * 0.5, size * 0.5), size * 0.06, size * 0.06);
    return pixmap;
}

QPixmap luxMeterPicture(int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The body with its display and, on a cable, the light sensor.
    const QRectF body(size * 0.08, size * 0.2, size * 0.5, size * 0.72);
    p.setPen(QPen(QColor(0x50, 0x50, 0x50), 2));
    p.setBrush(QColor(0xF2, 0xC0, 0x30));
    p.drawRoundedRect(body, size * 0.06, size * 0.06);
    const QRectF display(body.left() + size * 0.06, body.top() + size * 0.08, body.width() - size * 0.12, size * 0.2);
    p.setBrush(QColor(0xD8, 0xE8, 0xC8));
    p.drawRect(display);
    QFont f = p.font();
    f.setPixelSize(static_cast<int>(size * 0.12));
    f.setBold(true);
    p.setFont(f);
    p.drawText(display, Qt::AlignCenter, QStringLiteral("lx"));
    p.setBrush(QColor(0x40, 0x40, 0x40));
    p.drawEllipse(QPointF(body.center().x(), body.bottom() - size * 0.16), size * 0.07, size * 0.07);
    // The cable runs from the body's right edge (0.58) to x 0.78, which lies inside the oval's
    // 0.68..0.92 span. The oval is drawn after it with a fill, so it covers the cable's end.
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(body.right(), body.top() + size * 0.1), QPointF(size * 0.78, size * 0.22));
    p.setBrush(QColor(0xF4, 0xF4, 0xF4));
    p.drawEllipse(QPointF(size * 0.8, size * 0.16), size * 0.12, size * 0.08);
    return pixmap;
}

} // namespace brisa
