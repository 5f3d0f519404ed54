#pragma once

#include <QList>
#include <QString>

namespace Utils {

// No version known. Also the packed form of 255.255.255.255, which therefore reads as unknown.
inline constexpr quint64 InvalidVersion = 0xFFFFFFFFULL;

inline const QString VersionPrefix = QStringLiteral("v");
inline const QString VersionSeparator = QStringLiteral(".");
inline const QString NoVersionText = QStringLiteral("unknown");

// Reads the one version in a text ("v1.2.3.4" or "v1.2.3", any case); InvalidVersion when there is none, more
// than one, or a part that does not fit 64 bits. Parts are packed unmasked, so a part above 255 spills over.
quint64 VersionFromString(const QString &text);

// Writes "v" A "." B "." C "." D, each part masked to 8 bits, or the no-version text for InvalidVersion.
QString VersionToString(quint64 version);

// The element nearest to the target; distances wrap at 32 bits, ties keep the earliest element.
quint32 FindClosestElement(const QList<quint32> &elements, quint32 target);

} // namespace Utils
