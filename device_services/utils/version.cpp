#include "version.h"

#include <QRegularExpression>

#include <cstdlib>
#include <limits>

namespace Utils {

namespace {

const QRegularExpression &fourPartPattern()
{
    static const QRegularExpression pattern(QStringLiteral(R"(v(?<p1>\d+)\.(?<p2>\d+)\.(?<p3>\d+)\.(?<p4>\d+))"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

const QRegularExpression &threePartPattern()
{
    static const QRegularExpression pattern(QStringLiteral(R"(v(?<p1>\d+)\.(?<p2>\d+)\.(?<p3>\d+))"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

// Finds the single match of a pattern; false when there is none or more than one.
bool singleMatch(const QRegularExpression &pattern, const QString &text, QRegularExpressionMatch &match,
                 bool &matchedAtAll)
{
    auto it = pattern.globalMatch(text);
    matchedAtAll = it.hasNext();
    if (!matchedAtAll)
        return false;
    match = it.next();
    return !it.hasNext();
}

bool packParts(const QRegularExpressionMatch &match, int partCount, quint64 &packed)
{
    static const char *const groups[] = {"p1", "p2", "p3", "p4"};
    packed = 0;
    for (int i = 0; i < partCount; ++i) {
        bool ok = false;
        // The pattern's \d takes ASCII digits only (no Unicode option), so every part is a decimal number here;
        // one too large for 64 bits fails.
        const quint64 part = match.captured(QLatin1String(groups[i])).toULongLong(&ok, 10);
        if (!ok)
            return false;
        packed |= part << (24 - 8 * i);
    }
    return true;
}

} // namespace

quint64 VersionFromString(const QString &text)
{
    QRegularExpressionMatch match;
    bool matched = false;
    quint64 packed = InvalidVersion;
    if (singleMatch(fourPartPattern(), text, match, matched))
        return packParts(match, 4, packed) ? packed : InvalidVersion;
    if (matched)
        return InvalidVersion;
    if (singleMatch(threePartPattern(), text, match, matched))
        return packParts(match, 3, packed) ? packed : InvalidVersion;
    return InvalidVersion;
}

QString VersionToString(quint64 version)
{
    if (version == InvalidVersion)
        return NoVersionText;
    QString text = VersionPrefix;
    for (int shift = 24; shift >= 0; shift -= 8) {
        text += QString::number((version >> shift) & 0xFF);
        if (shift > 0)
            text += VersionSeparator;
    }
    return text;
}

quint32 FindClosestElement(const QList<quint32> &elements, quint32 target)
{
    // The difference wraps in 32 bits and is read as signed, so 4294967295 lies next to 0. A difference of
    // exactly 2^31 has no signed absolute value; it counts as the largest distance.
    const auto distance = [target](quint32 element) -> quint32 {
        const auto difference = static_cast<qint32>(target - element);
        if (difference == std::numeric_limits<qint32>::min())
            return 0x80000000U;
        return static_cast<quint32>(std::abs(difference));
    };
    quint32 best = elements.value(0);
    quint32 bestDistance = distance(best);
    for (const quint32 element : elements) {
        const quint32 d = distance(element);
        if (d < bestDistance) {
            best = element;
            bestDistance = d;
        }
    }
    return best;
}

} // namespace Utils
