// How a USB pass tells new ports from vanished devices, before it changes anything.
#include "updater/port_changes.h"

#include <QTest>

class TestPortChanges : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void comparePorts_data();
    void comparePorts();
};

void TestPortChanges::comparePorts_data()
{
    // Each row gives the known ports, the attached list from a pass, and the expected New and
    // Vanished lists, which are compared in order.
    QTest::addColumn<QStringList>("known");
    QTest::addColumn<QStringList>("attached");
    QTest::addColumn<QStringList>("newPorts");
    QTest::addColumn<QStringList>("vanished");

    const QString a = QStringLiteral("/dev/ttyACM0");
    const QString b = QStringLiteral("/dev/ttyACM1");
    const QString c = QStringLiteral("/dev/ttyACM2");
    QTest::newRow("nothing known, nothing attached")
        << QStringList() << QStringList() << QStringList() << QStringList();
    // Order alone changes nothing: b, a against a, b gives no new port and no vanished one.
    QTest::newRow("the same list again: no change")
        << QStringList{a, b} << QStringList{b, a} << QStringList() << QStringList();
    // Vanished keeps the known order, here b then a.
    QTest::newRow("empty list: every device vanished, in known order")
        << QStringList{b, a} << QStringList() << QStringList() << QStringList{b, a};
    QTest::newRow("new ports in attached order")
        << QStringList() << QStringList{c, a} << QStringList{c, a} << QStringList();
    // A port named again in attached is dropped and keeps its first place: a, b, a gives a, b.
    QTest::newRow("a port named twice is one new port")
        << QStringList() << QStringList{a, b, a} << QStringList{a, b} << QStringList();
    QTest::newRow("a known port named twice is not new")
        << QStringList{a} << QStringList{a, a} << QStringList() << QStringList();
    QTest::newRow("one replaced by another")
        << QStringList{a, b} << QStringList{b, c} << QStringList{c} << QStringList{a};
    // Names compare exactly, so a different case or a trailing space makes another port: the old
    // one vanishes and the new one appears.
    QTest::newRow("names differing in case are different ports")
        << QStringList{a} << QStringList{a.toUpper()} << QStringList{a.toUpper()} << QStringList{a};
    QTest::newRow("no trimming: a trailing space makes another port")
        << QStringList{a} << QStringList{a + QLatin1Char(' ')} << QStringList{a + QLatin1Char(' ')} << QStringList{a};
}

void TestPortChanges::comparePorts()
{
    QFETCH(QStringList, known);
    QFETCH(QStringList, attached);
    QFETCH(QStringList, newPorts);
    QFETCH(QStringList, vanished);

    // Both lists are checked with QCOMPARE, so their order and any duplicates count.
    const Updater::PortChanges changes = Updater::ComparePorts(known, attached);
    QCOMPARE(changes.New, newPorts);
    QCOMPARE(changes.Vanished, vanished);
}

QTEST_GUILESS_MAIN(TestPortChanges)
#include "tst_port_changes.moc"
