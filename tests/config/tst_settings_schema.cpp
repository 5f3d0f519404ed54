/*
 * Checks the shipped settings schema against a table of small documents built with the shared
 * fixture helpers, where each row pairs a document text with whether the schema should accept it.
 * validates writes each document to a file in its own temporary directory and runs SchemaErrors on
 * it. A row that should be accepted needs a null error text, and one that should be refused needs
 * an error containing "fails to validate". The refused rows cover a wrong root, unknown groups,
 * versions, options and categories, nested content, extra attributes and duplicates at every
 * level.
 */
#include "config_test_util.h"

#include <QTemporaryDir>
#include <QTest>

using namespace ConfigTest;

// The shipped schema, as the device tool applies it: it must take what the headset and the model write and
// refuse what neither ever writes.
class TestSettingsSchema : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void validates_data();
    void validates();
};

void TestSettingsSchema::validates_data()
{
    QTest::addColumn<QString>("document");
    QTest::addColumn<bool>("valid");

    // One group reused across rows: as the companion of the Bluetooth group, as the content of a
    // foreign root, duplicated, and nested inside General.
    const QString user = Group("UserSettings", "v1.3.0.0", Option("IntercomVolume", "50"));
    QTest::newRow("full document") << FullDocument() << true;
    QTest::newRow("name in the Bluetooth group")
        << Document(Group("BluetoothDevice", "v1.1.0.0", Option("Nickname", "x")) + user) << true;
    // Empty option text must pass, since a name may legitimately be empty.
    QTest::newRow("empty option") << Document(Group("General", "v1.0.0.0", Option("Nickname", ""))) << true;
    QTest::newRow("no group") << Document(QString()) << false;
    QTest::newRow("other document element") << QString("<Settings>%1</Settings>").arg(user) << false;
    QTest::newRow("unknown group") << Document(Group("Extras", "v1.0.0.0", "")) << false;
    QTest::newRow("unknown version") << Document(Group("General", "v9.0.0.0", "")) << false;
    // Written by hand so that the version attribute is absent.
    QTest::newRow("no version") << Document("<Menu name=\"General\"/>") << false;
    QTest::newRow("unknown option") << Document(Group("General", "v1.0.0.0", Option("Colour", "red"))) << false;
    QTest::newRow("unknown category") << Document(Group("UserSettings", "v1.3.0.0",
                                                        Category("Reminders", Option("MutedReminder", "0"))))
                                      << false;
    QTest::newRow("element inside an option")
        << Document(Group("General", "v1.0.0.0", "<Option name=\"Nickname\"><b/></Option>")) << false;
    QTest::newRow("extra attribute") << Document(Group("General", "v1.0.0.0",
                                                       "<Option name=\"Nickname\" lang=\"en\">x</Option>"))
                                     << false;
    QTest::newRow("same option twice") << Document(Group("General", "v1.0.0.0",
                                                         Option("Nickname", "a") + Option("Nickname", "b")))
                                       << false;
    QTest::newRow("same option twice in a category")
        << Document(Group("UserSettings", "v1.3.0.0",
                          Category("ReminderInterval", Option("MutedReminder", "0") + Option("MutedReminder", "20"))))
        << false;
    QTest::newRow("same group twice") << Document(user + user) << false;
    // The same codec group under two versions still counts as the group appearing twice.
    QTest::newRow("codec group at two layouts")
        << Document(CodecGroup("v2.2.0.0", {1, 2}) + CodecGroup("v2.3.0.0", {1, 2})) << false;
    QTest::newRow("group inside a group") << Document(Group("General", "v1.0.0.0", user)) << false;
}

void TestSettingsSchema::validates()
{
    QFETCH(QString, document);
    QFETCH(bool, valid);
    // Each row gets its own directory, removed with dir at the end of the row, so files never leak
    // between rows.
    QTemporaryDir dir;
    const QString file = dir.filePath("settings.xml");
    QVERIFY(WriteFile(file, document.toUtf8()));
    // A valid file must produce a null string, not merely an empty one; QVERIFY2 prints the errors
    // when a check fails.
    const QString errors = SchemaErrors(file);
    if (valid)
        QVERIFY2(errors.isNull(), qPrintable(errors));
    else
        QVERIFY2(errors.contains("fails to validate"), qPrintable(errors));
}

QTEST_GUILESS_MAIN(TestSettingsSchema)
#include "tst_settings_schema.moc"
