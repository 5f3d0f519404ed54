#pragma once

#include <QPixmap>
#include <QString>

// The device pictures, embedded with the program and looked up by name.
namespace DevicePicture {

inline const QString Connected = QStringLiteral("DeviceFound");
inline const QString Disconnected = QStringLiteral("DeviceUnplugged");

// Edge length of a rendered picture, in device-independent pixels.
constexpr int Size = 128;

// The picture of that name as drawn for the screen's pixel ratio; a null pixmap for a name that has none.
QPixmap Named(const QString &name);

} // namespace DevicePicture
