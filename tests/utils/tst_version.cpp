#include "utils/version.h"

#include <QTest>

class TestVersion : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fromString_data();
    void fromString();
};

void TestVersion::fromString_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<quint64>("expected");
    QTest::newRow("four parts") << QStringLiteral("v1.2.3.4") << quint64(0x01020304);
}

void TestVersion::fromString()
{
    QFETCH(QString, text);
    QFETCH(quint64, expected);
    QCOMPARE(Utils::VersionFromString(text), expected);
}

QTEST_GUILESS_MAIN(TestVersion)
#include "tst_version.moc"
