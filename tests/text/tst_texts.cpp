/*
 * Checks the two text tables, messages and DeviceConfigPageLocalization, across every interface
 * language: each key has a non-empty text, unknown keys read as null, a language switch shows in
 * the next read, and the product-name placeholder is filled in wherever it stands. Every test
 * starts from English because init sets it before each one, and the tests that switch languages
 * build on that. The fixed key counts make an added or removed key fail here until the counts are
 * changed.
 */
#include "text/device_config_page_localization.h"
#include "text/messages.h"
#include "text/text_table.h"

#include <QTest>

using Common::Properties::DeviceConfigPageLocalization;
using Common::Properties::messages;

class TestTexts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void everyKeyInBothLanguages_data();
    void everyKeyInBothLanguages();
    void unknownKeyIsAbsent();
    void languageSwitchSeenByNextRead();
    void injectAssemblies_data();
    void injectAssemblies();
    void filledInTextsCarryNoPlaceholder();
    void statusFormatsTakeLabelAndDetail_data();
    void statusFormatsTakeLabelAndDetail();
};

// Sets English before each test, so a language left by the previous test does not change the next
// one's reads.
void TestTexts::init()
{
    Common::Properties::SetInterfaceLanguage(QStringLiteral("en"));
}

// One row per interface language, named by its code, so a failure names the language.
void TestTexts::everyKeyInBothLanguages_data()
{
    QTest::addColumn<QString>("language");
    for (const QString &language : Common::Properties::InterfaceLanguages())
        QTest::newRow(qPrintable(language)) << language;
}

void TestTexts::everyKeyInBothLanguages()
{
    QFETCH(QString, language);
    Common::Properties::SetInterfaceLanguage(language);

    // Pins the table sizes, so the loops below cover every key of both tables and an added or
    // removed key fails here.
    QCOMPARE(messages::Keys().size(), 43);
    QCOMPARE(DeviceConfigPageLocalization::Keys().size(), 45);
    for (const QString &key : messages::Keys())
        QVERIFY2(!messages::Lookup(key).isEmpty(), qPrintable(key));
    for (const QString &key : DeviceConfigPageLocalization::Keys())
        QVERIFY2(!DeviceConfigPageLocalization::Lookup(key).isEmpty(), qPrintable(key));
}

void TestTexts::unknownKeyIsAbsent()
{
    // An unknown key gives a null string, not just an empty one, so absent and blank texts can be
    // told apart.
    QVERIFY(messages::Lookup(QStringLiteral("NoSuchKey")).isNull());
    QVERIFY(DeviceConfigPageLocalization::Lookup(QStringLiteral("NoSuchKey")).isNull());
    // The tables are separate: a key of one is not found in the other.
    QVERIFY(messages::Lookup(QStringLiteral("UpdatePageTitle")).isNull());
    // A null text given in comes back null.
    QVERIFY(messages::InjectAssemblies(QString()).isNull());
}

void TestTexts::languageSwitchSeenByNextRead()
{
    const QString englishYes = messages::Yes();
    const QString englishLabel = DeviceConfigPageLocalization::ConfigurationPageTitle();

    // The reads after the switch differ from the English ones taken before it, so a text read once
    // is not kept across a language change.
    Common::Properties::SetInterfaceLanguage(QStringLiteral("de"));
    QCOMPARE(Common::Properties::InterfaceLanguage(), QStringLiteral("de"));
    QVERIFY(messages::Yes() != englishYes);
    QVERIFY(DeviceConfigPageLocalization::ConfigurationPageTitle() != englishLabel);

    Common::Properties::SetInterfaceLanguage(QStringLiteral("en"));
    QCOMPARE(messages::Yes(), englishYes);

    // A language without tables reads English.
    Common::Properties::SetInterfaceLanguage(QStringLiteral("xx"));
    // An unknown code falls back: the language read back is en, not xx, and the texts are the
    // English ones.
    QCOMPARE(Common::Properties::InterfaceLanguage(), QStringLiteral("en"));
    QCOMPARE(messages::Yes(), englishYes);
}

void TestTexts::injectAssemblies_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    // p is the placeholder itself; every occurrence is replaced by the product name, so the twice
    // row gets the name in both places, while the lowercase row stays as given because matching is
    // case-sensitive.
    const QString p = messages::ProductNamePlaceholder;
    QTest::newRow("none") << QStringLiteral("plain text") << QStringLiteral("plain text");
    QTest::newRow("once") << p + QStringLiteral(" runs") << QStringLiteral("KALVONIX ORBA runs");
    QTest::newRow("twice") << p + QStringLiteral(" and ") + p << QStringLiteral("KALVONIX ORBA and KALVONIX ORBA");
    QTest::newRow("case-sensitive") << p.toLower() << p.toLower();
    QTest::newRow("empty") << QStringLiteral("") << QStringLiteral("");
}

void TestTexts::injectAssemblies()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(messages::InjectAssemblies(text), expected);
}

void TestTexts::filledInTextsCarryNoPlaceholder()
{
    // The lengths of the name and of its placeholder are pinned, so a changed name or marker fails
    // here first.
    QCOMPARE(messages::ProductName.size(), 13);
    QCOMPARE(messages::ProductNamePlaceholder.size(), 16);
    for (const QString &language : Common::Properties::InterfaceLanguages()) {
        Common::Properties::SetInterfaceLanguage(language);
        // The six texts that embed the product name; in every language each must contain the name
        // and no leftover {{ of the placeholder.
        const QStringList filled{messages::AlreadyRunning(),  messages::DeviceFound(),
                                 messages::MainTitle(),       messages::MessageBoxConnectedDeviceNotSupported(),
                                 messages::MultipleDevices(), messages::NewGUIAvailable()};
        for (const QString &text : filled) {
            QVERIFY2(text.contains(messages::ProductName), qPrintable(text));
            QVERIFY2(!text.contains(QStringLiteral("{{")), qPrintable(text));
        }
        // In each language the unsupported-device text also carries the support address and the
        // model name.
        const QString unsupported = messages::MessageBoxConnectedDeviceNotSupported();
        QVERIFY(unsupported.contains(QStringLiteral("https://support.kalvonix.eu")));
        QVERIFY(unsupported.contains(QStringLiteral("ORBA HS-20 Pro")));
    }
    // Back to English before checking that the main title is exactly the product name.
    Common::Properties::SetInterfaceLanguage(QStringLiteral("en"));
    QCOMPARE(messages::MainTitle(), QStringLiteral("KALVONIX ORBA"));
}

void TestTexts::statusFormatsTakeLabelAndDetail_data()
{
    QTest::addColumn<QString>("language");
    for (const QString &language : Common::Properties::InterfaceLanguages())
        QTest::newRow(qPrintable(language)) << language;
}

void TestTexts::statusFormatsTakeLabelAndDetail()
{
    QFETCH(QString, language);
    Common::Properties::SetInterfaceLanguage(language);

    // label and detail stand in for the two arguments a status format takes, a port and a version.
    const QString label = QStringLiteral("/dev/ttyACM0");
    const QString detail = QStringLiteral("v1.2.3.4");
    int statusCount = 0;
    // Every Status key except StatusBarDevice is treated as a format; arg fills %1 with label and
    // %2 with detail.
    for (const QString &key : messages::Keys()) {
        if (!key.startsWith(QStringLiteral("Status")) || key == QStringLiteral("StatusBarDevice"))
            continue;
        ++statusCount;
        const QString shown = messages::Lookup(key).arg(label, detail);
        QVERIFY2(shown.contains(label), qPrintable(key));
        // Only the three install-update formats show the version; every other status format must
        // leave detail out.
        const bool carriesVersion = key == QStringLiteral("StatusInstallUpdateFailed") ||
                                    key == QStringLiteral("StatusInstallUpdate") ||
                                    key == QStringLiteral("StatusInstallUpdateComplete");
        QCOMPARE(shown.contains(detail), carriesVersion);
    }
    // Pins the number of status formats, so a new Status key fails here until its place in
    // carriesVersion is decided.
    QCOMPARE(statusCount, 21);
}

QTEST_GUILESS_MAIN(TestTexts)
#include "tst_texts.moc"
