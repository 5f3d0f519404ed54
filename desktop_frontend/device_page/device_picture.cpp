/*
 * Renders an embedded SVG by name into a transparent square pixmap sized for the screen's pixel
 * ratio.
 */
#include "device_picture.h"

#include <QGuiApplication>
#include <QPainter>
#include <QSvgRenderer>

namespace DevicePicture {

QPixmap Named(const QString &name)
{
    QSvgRenderer renderer(QStringLiteral(":/images/") + name);
    if (!renderer.isValid())
        return {};
    const qreal ratio = qApp->devicePixelRatio();
    QPixmap picture(QSize(Size, Size) * ratio);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    renderer.render(&painter);
    painter.end();
    // At ratio 2 the pixmap holds 256 physical pixels a side, yet it lays out as 128.
    picture.setDevicePixelRatio(ratio);
    return picture;
}

} // namespace DevicePicture
