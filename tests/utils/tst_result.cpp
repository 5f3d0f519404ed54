/*
 * Checks Utils::Result: Ok and Fail set Success and Error, a failure's Data is the type's default
 * value, and TabbedError puts one tab at the start of every line of the error.
 */
#include "utils/result.h"

#include <QTest>

class TestResult : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void okWithoutData();
    void failCarriesDefaultData();
    void tabbedError_data();
    void tabbedError();
};

void TestResult::okWithoutData()
{
    const auto ok = Utils::Result<>::Ok();
    QVERIFY(ok.Success());
    // A success holds a null error, not merely an empty one.
    QVERIFY(ok.Error().isNull());

    const auto text = Utils::Result<QString>::Ok(QStringLiteral("data"));
    QVERIFY(text.Success());
    QVERIFY(text.Error().isNull());
    QCOMPARE(text.Data(), QStringLiteral("data"));
}

void TestResult::failCarriesDefaultData()
{
    const auto failed = Utils::Result<>::Fail(QStringLiteral("broken"));
    QVERIFY(!failed.Success());
    QCOMPARE(failed.Error(), QStringLiteral("broken"));

    // Fail gives value-initialised data: zero, false or a null string.
    QCOMPARE(Utils::Result<quint64>::Fail(QStringLiteral("x")).Data(), quint64(0));
    QCOMPARE(Utils::Result<quint32>::Fail(QStringLiteral("x")).Data(), quint32(0));
    QCOMPARE(Utils::Result<bool>::Fail(QStringLiteral("x")).Data(), false);
    QVERIFY(Utils::Result<QString>::Fail(QStringLiteral("x")).Data().isNull());
}

void TestResult::tabbedError_data()
{
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("tabbed");

    QTest::newRow("one line") << QStringLiteral("failed") << QStringLiteral("\tfailed");
    QTest::newRow("two lines") << QStringLiteral("first\nsecond") << QStringLiteral("\tfirst\n\tsecond");
    // A trailing LF still gets a tab after it, so the result ends in a bare tab.
    QTest::newRow("trailing line end") << QStringLiteral("only\n") << QStringLiteral("\tonly\n\t");
    QTest::newRow("nested twice") << QStringLiteral("a\n\tb") << QStringLiteral("\ta\n\t\tb");
    // Only LF starts a new line; the CR stays in place, and the text after the LF is indented.
    QTest::newRow("CR is not a line end") << QStringLiteral("a\r\nb") << QStringLiteral("\ta\r\n\tb");
}

void TestResult::tabbedError()
{
    QFETCH(QString, error);
    QFETCH(QString, tabbed);
    QCOMPARE(Utils::Result<>::Fail(error).TabbedError(), tabbed);
    // The indentation does not depend on the data type.
    QCOMPARE(Utils::Result<quint32>::Fail(error).TabbedError(), tabbed);
}

QTEST_GUILESS_MAIN(TestResult)
#include "tst_result.moc"
