/*
 * Checks the conversion between version text and the packed 64-bit form, and FindClosestElement.
 * VersionFromString reads a v- or V-prefixed version of three or four dotted parts out of longer
 * text, placing the parts from the top byte of the low 32 bits downward; a four-part version is
 * preferred, and two candidates of the kind used make the text invalid. VersionToString prints the
 * low 32 bits as four parts, or NoVersionText for InvalidVersion, and the round trip checks that
 * the two undo each other.
 */
#include "utils/version.h"

#include <QTest>

class TestVersion : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fromString_data();
    void fromString();
    void toString_data();
    void toString();
    void roundTrip_data();
    void roundTrip();
    void noVersionTextMatchesNeitherPattern();
    void findClosestElement_data();
    void findClosestElement();
};

void TestVersion::fromString_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<quint64>("expected");

    QTest::newRow("four parts") << QStringLiteral("v1.2.3.4") << quint64(0x01020304);
    // A missing fourth part reads as 0.
    QTest::newRow("three parts") << QStringLiteral("v1.2.3") << quint64(0x01020300);
    QTest::newRow("upper-case prefix") << QStringLiteral("V2.0.1.9") << quint64(0x02000109);
    QTest::newRow("inside a tool line") << QStringLiteral("version: v3.1.4.1 (build 7)") << quint64(0x03010401);
    QTest::newRow("leading zeros") << QStringLiteral("v01.002.0003.4") << quint64(0x01020304);
    // Two versions of the same kind leave no single answer, so the text is invalid.
    QTest::newRow("two four-part versions") << QStringLiteral("v1.2.3.4 v5.6.7.8") << Utils::InvalidVersion;
    QTest::newRow("two four-part, one three-part")
        << QStringLiteral("v1.2.3.4 v5.6.7.8 v1.2.3") << Utils::InvalidVersion;
    QTest::newRow("two three-part versions") << QStringLiteral("v1.2.3 and v4.5.6") << Utils::InvalidVersion;
    QTest::newRow("four-part wins over three-part") << QStringLiteral("v9.9.9 v1.2.3.4") << quint64(0x01020304);
    QTest::newRow("no prefix") << QStringLiteral("1.2.3.4") << Utils::InvalidVersion;
    QTest::newRow("two parts") << QStringLiteral("v1.2") << Utils::InvalidVersion;
    QTest::newRow("empty") << QStringLiteral("") << Utils::InvalidVersion;
    QTest::newRow("no-version text") << Utils::NoVersionText << Utils::InvalidVersion;
    // Parts are not cut to a byte: 256 shifted by 16 is 0x01000000, the same bit as 1 shifted by
    // 24, so the two overlap and give 0x01000000.
    QTest::newRow("unmasked part spills over") << QStringLiteral("v1.256.0.0") << quint64(0x01000000);
    QTest::newRow("unmasked second part") << QStringLiteral("v0.256.0.0") << quint64(0x01000000);
    // 300 is 0x12C; shifted by 24, it reaches above bit 31 and gives 0x12C000000.
    QTest::newRow("part above 255 in the top byte") << QStringLiteral("v300.0.0.0") << quint64(0x12C000000);
    // Four parts of 255 give the same value as InvalidVersion.
    QTest::newRow("all 255 is the invalid version") << QStringLiteral("v255.255.255.255") << Utils::InvalidVersion;
    // The last part is not shifted, so the whole 64-bit maximum passes through.
    QTest::newRow("largest 64-bit part") << QStringLiteral("v0.0.0.18446744073709551615")
                                         << quint64(0xFFFFFFFFFFFFFFFF);
    // One more than the 64-bit maximum fails as a number, and the whole text is invalid.
    QTest::newRow("part beyond 64 bits") << QStringLiteral("v0.0.0.18446744073709551616") << Utils::InvalidVersion;
    QTest::newRow("thirty digits") << QStringLiteral("v1.2.3.123456789012345678901234567890") << Utils::InvalidVersion;
    // The four-part pattern fails at the last part, so the three-part v1.2.3 is what gets read.
    QTest::newRow("non-ASCII digits") << QStringLiteral("v1.2.3.\u0664") << quint64(0x01020300);
    // No pattern takes a digit other than 0 to 9, so such a part never gets as far as the number reading.
    QTest::newRow("non-ASCII digit in every version") << QStringLiteral("v1.\u0662.3.4") << Utils::InvalidVersion;
    QTest::newRow("full-width digits") << QStringLiteral("v\uff11.2.3") << Utils::InvalidVersion;
}

void TestVersion::fromString()
{
    QFETCH(QString, text);
    QFETCH(quint64, expected);
    QCOMPARE(Utils::VersionFromString(text), expected);
}

void TestVersion::toString_data()
{
    QTest::addColumn<quint64>("version");
    QTest::addColumn<QString>("expected");

    QTest::newRow("plain") << quint64(0x01020304) << QStringLiteral("v1.2.3.4");
    QTest::newRow("zero") << quint64(0) << QStringLiteral("v0.0.0.0");
    QTest::newRow("invalid") << Utils::InvalidVersion << Utils::NoVersionText;
    // Only the low 32 bits are printed: the top printed byte of 0x12C000000 is 0x2C, which is 44.
    QTest::newRow("bits above 31 are not shown") << quint64(0x12C000000) << QStringLiteral("v44.0.0.0");
    // Bit 32 set above 0xFFFFFFFF prints four 255 parts rather than NoVersionText, since this
    // value is not InvalidVersion.
    QTest::newRow("high bits with all 255 below") << quint64(0x1FFFFFFFF) << QStringLiteral("v255.255.255.255");
}

void TestVersion::toString()
{
    QFETCH(quint64, version);
    QFETCH(QString, expected);
    QCOMPARE(Utils::VersionToString(version), expected);
}

void TestVersion::roundTrip_data()
{
    QTest::addColumn<quint64>("version");
    // Each value fits in 32 bits or is InvalidVersion, so printing loses nothing.
    for (const quint64 v : {quint64(0), quint64(0x01020304), quint64(0xFF000000), quint64(0x00FFFFFF),
                            quint64(0xFFFFFFFE), quint64(0x0A0B0C0D), Utils::InvalidVersion})
        QTest::newRow(qPrintable(QString::number(v, 16))) << v;
}

void TestVersion::roundTrip()
{
    QFETCH(quint64, version);
    QCOMPARE(Utils::VersionFromString(Utils::VersionToString(version)), version);
}

void TestVersion::noVersionTextMatchesNeitherPattern()
{
    // NoVersionText is seven characters long, and placing it before a version does not change what
    // is read.
    QCOMPARE(Utils::NoVersionText.size(), 7);
    QCOMPARE(Utils::VersionFromString(Utils::NoVersionText + QStringLiteral(" v1.2.3")), quint64(0x01020300));
}

void TestVersion::findClosestElement_data()
{
    QTest::addColumn<QList<quint32>>("elements");
    QTest::addColumn<quint32>("target");
    QTest::addColumn<quint32>("expected");

    const QList<quint32> notify{0, 20, 40, 60, 120, 180, 240, 300};
    const QList<quint32> powerOff{0, 300, 900, 3600, 7200, 21600};
    QTest::newRow("exact") << notify << 60U << 60U;
    QTest::newRow("nearest above") << notify << 55U << 60U;
    // 10 lies 10 from both 0 and 20, and the earlier element in the list is kept.
    QTest::newRow("tie keeps the earlier") << notify << 10U << 0U;
    QTest::newRow("tie in the middle") << notify << 30U << 20U;
    // 100000 lies 99700 from 300, while 0 is 100000 away even with wrapping.
    QTest::newRow("beyond the last") << notify << 100000U << 300U;
    // Distances wrap modulo 2^32: 0 - 4294967295 is 1, closer than any other element.
    QTest::newRow("4294967295 lies next to 0") << powerOff << 4294967295U << 0U;
    // 20000 lies 1600 from 21600 and 12800 from 7200.
    QTest::newRow("large power-off value") << powerOff << 20000U << 21600U;
    // 0 lies 2^31 away and 5 lies 2^31 - 5 away, so 5 wins.
    QTest::newRow("difference of exactly 2^31") << QList<quint32>{0, 5} << 2147483648U << 5U;
    // The distance is 2^31 either way round, and the only element is returned.
    QTest::newRow("only 2^31 away") << QList<quint32>{0} << 2147483648U << 0U;
}

void TestVersion::findClosestElement()
{
    QFETCH(QList<quint32>, elements);
    QFETCH(quint32, target);
    QFETCH(quint32, expected);
    QCOMPARE(Utils::FindClosestElement(elements, target), expected);
}

QTEST_GUILESS_MAIN(TestVersion)
#include "tst_version.moc"
