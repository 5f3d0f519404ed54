/*
 * Tests the fixed-form fields of DeviceConfig: reading each one from XML and from the page state,
 * writing it back to the page and to XML, and copying it. Each field is reached as
 * config.Fields.at(position) and cast to its concrete type. fieldDocument builds a document
 * holding only that field's node, and readField reads it while spying on the logger. A refused or
 * missing value makes the field keep its fallback and log a three-line block, which
 * verifyRefusalLogged checks. The page tests first read a whole document into every field, then
 * change one member of ConfigUIState and read it back through WriteToUI.
 */
#include "config/bt_volume_prompts_active_field.h"
#include "config/device_config.h"
#include "config/enum_fields.h"
#include "config/field_read.h"
#include "config/name_field.h"
#include "config/number_fields.h"
#include "utils/logger.h"

#include "config_test_util.h"

#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace ConfigTest;

namespace {

// These indices must follow the order of DeviceConfig::Fields, because every test casts
// config.Fields.at(position) to the type it expects. A mismatch makes the reference casts throw
// std::bad_cast.
enum Position
{
    NamePosition = 0,
    LanguagePosition = 1,
    VolumePosition = 2,
    MutedPosition = 3,
    LowBatteryPosition = 4,
    AutoPowerOffPosition = 5,
    BTPosition = 6,
    DeviceTypePosition = 7,
};

// A document holding only the node of the field at the position, with the text given; null text: no node.
QString fieldDocument(int position, const QString &text)
{
    // Null text gives a document with no group at all, so the field finds nothing. Empty text
    // still produces a node, just with empty content.
    if (text.isNull())
        return Document(QString());
    switch (position) {
    case NamePosition:
        return Document(Group("General", "v1.0.0.0", Option("Nickname", text)));
    case LanguagePosition:
        return Document(Group("VoicePromptConfig", "v1.2.0.0", Option("Language", text)));
    case VolumePosition:
        return Document(Group("UserSettings", "v1.3.0.0", Option("IntercomVolume", text)));
    case MutedPosition:
        return Document(Group("UserSettings", "v1.3.0.0", Category("ReminderInterval", Option("MutedReminder", text))));
    case LowBatteryPosition:
        return Document(
            Group("UserSettings", "v1.3.0.0", Category("ReminderInterval", Option("BatteryLevelReminder", text))));
    case AutoPowerOffPosition:
        return Document(Group("UserSettings", "v1.3.0.0", Option("AutoPowerOffTime", text)));
    case BTPosition:
        return Document(Group("UserSettings", "v1.3.0.0", Option("BluetoothVolumePrompt", text)));
    // Covers DeviceTypePosition and any other index.
    default:
        return Document(Group("HardwareProfile", "v1.4.0.0", Option("HeadsetType", text)));
    }
}

// Tries each number field type in turn. A field of any other type reaches the reference cast,
// which throws, so a wrong position fails the test instead of yielding a number.
quint32 numberValue(const DeviceConfig::ConfigField &field)
{
    if (auto f = dynamic_cast<const DeviceConfig::VolumePercentField *>(&field))
        return f->Value;
    if (auto f = dynamic_cast<const DeviceConfig::MutedNotificationIntervalField *>(&field))
        return f->Value;
    if (auto f = dynamic_cast<const DeviceConfig::LowBatteryNotificationIntervalField *>(&field))
        return f->Value;
    return dynamic_cast<const DeviceConfig::AutoPowerOffIntervalField &>(field).Value;
}

// The enumerations and the flag as a number: 0, 1, 2, or 0/1 for the flag.
int smallValue(const DeviceConfig::ConfigField &field)
{
    if (auto f = dynamic_cast<const DeviceConfig::VoicePromptLanguageField *>(&field))
        return f->Value;
    if (auto f = dynamic_cast<const DeviceConfig::DeviceTypeField *>(&field))
        return f->Value;
    // The flag becomes 1 or 0 so that a single int table column holds all three fields.
    return dynamic_cast<const DeviceConfig::BTVolumePromptsActiveField &>(field).Value ? 1 : 0;
}

// Reads the text into the field at the position of a new config and reports what was logged.
QStringList readField(DeviceConfig &config, int position, const QString &text)
{
    pugi::xml_document document;
    // A fixture that fails to load is reported as a log line, so the caller's comparison fails
    // instead of reading nothing.
    if (!Load(document, fieldDocument(position, text)))
        return {QStringLiteral("fixture does not load")};
    // The spy is attached after loading and before the read, so only lines logged by the read are
    // counted.
    QSignalSpy log(Logger::GetLogger(), &Logger::LogEvent);
    const auto read = config.Fields.at(position)->ReadFromXml(document);
    // A refused or missing value still counts as a successful read, because the field falls back
    // and logs. Only an outright failure lands here.
    if (!read.Success())
        return {QStringLiteral("read failed")};
    return LoggedLines(log);
}

// Refused: header, the indented message, footer.
void verifyRefusalLogged(const QStringList &lines, const QString &mentioned)
{
    // Exactly three lines: an extra warning or a missing footer fails the check.
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines.at(0), FieldRead::HeaderLine);
    QVERIFY(lines.at(1).startsWith(Utils::Indent));
    QVERIFY2(lines.at(1).contains(mentioned), qPrintable(lines.at(1)));
    QCOMPARE(lines.at(2), FieldRead::FooterLine);
}

} // namespace

class TestSimpleFields : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readNumbers_data();
    void readNumbers();
    void readSmallValues_data();
    void readSmallValues();
    void readName_data();
    void readName();
    void nameFromBluetoothGroupIsWrittenToItsOwn();
    void nameMissingEverywhereLogsSecondLookup();
    void fromPage_data();
    void fromPage();
    void pageRefusalNamesTheValue();
    void absentNameFromPageKeepsName();
    void positionsAfterFallbacks();
    void writtenTexts();
    void copiesAreIndependent();
};

void TestSimpleFields::readNumbers_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("text");
    QTest::addColumn<quint32>("expected");
    QTest::addColumn<bool>("refused");

    // For refused rows, expected is the field's fallback: 0 for muted, 300 for low battery and
    // auto off, and 50 for volume.
    const auto row = [](const char *name, int position, const QString &text, quint32 expected, bool refused) {
        QTest::newRow(name) << position << text << expected << refused;
    };
    // Muted accepts 0 or 20..300 and snaps to the nearest of 0, 20, 40, 60, 120, 180, 240 and 300,
    // with ties going to the lower step. For example, 30 lies 10 from both 20 and 40 and takes 20,
    // while 250 is nearer 240 than 300.
    row("muted 30 snaps down", MutedPosition, "30", 20, false);
    row("muted 50 ties to the earlier", MutedPosition, "50", 40, false);
    row("muted 90", MutedPosition, "90", 60, false);
    row("muted 250", MutedPosition, "250", 240, false);
    row("muted 0", MutedPosition, "0", 0, false);
    row("muted 300", MutedPosition, "300", 300, false);
    // Surrounding white space, leading zeros, a plus sign and "-0" are all accepted, but inner
    // spaces, a second sign and fractions are not.
    row("muted white space and zeros", MutedPosition, " \t0120\n", 120, false);
    row("muted plus sign", MutedPosition, "+180", 180, false);
    row("muted minus zero", MutedPosition, "-0", 0, false);
    // The range is checked before snapping, so 19 is refused rather than snapped to 20 or 0.
    row("muted 19", MutedPosition, "19", 0, true);
    row("muted 301", MutedPosition, "301", 0, true);
    row("muted 1000", MutedPosition, "1000", 0, true);
    row("muted -5", MutedPosition, "-5", 0, true);
    row("muted 2.5", MutedPosition, "2.5", 0, true);
    row("muted empty", MutedPosition, "", 0, true);
    row("muted inner space", MutedPosition, "1 20", 0, true);
    row("muted two signs", MutedPosition, "+-60", 0, true);
    // 4294967316 is 2^32 + 20; it must be refused, not wrapped to 20 and accepted.
    row("muted beyond 32 bits", MutedPosition, "4294967316", 0, true);
    // Only ASCII digits count, so these three-digit forms of 120 are refused.
    row("muted Arabic-Indic digits", MutedPosition, QString::fromUtf8("\u0661\u0662\u0660"), 0, true);
    row("muted full-width digits", MutedPosition, QString::fromUtf8("\uff11\uff12\uff10"), 0, true);
    row("muted missing", MutedPosition, QString(), 0, true);

    row("low battery 20", LowBatteryPosition, "20", 20, false);
    // Low battery shares the range check but has no step 0, so 19 is refused too.
    row("low battery 19 does not snap", LowBatteryPosition, "19", 300, true);
    row("low battery 301", LowBatteryPosition, "301", 300, true);
    row("low battery 310", LowBatteryPosition, "310", 300, true);
    row("low battery missing", LowBatteryPosition, QString(), 300, true);

    // Auto power off snaps to 0, 300, 900, 3600, 7200 or 21600. For example, 600 lies 300 from
    // both 300 and 900 and takes 300, and 10000 is nearer 7200 than 21600.
    row("auto off 600 ties to the earlier", AutoPowerOffPosition, "600", 300, false);
    row("auto off 100", AutoPowerOffPosition, "100", 0, false);
    row("auto off 20000", AutoPowerOffPosition, "20000", 21600, false);
    row("auto off 10000", AutoPowerOffPosition, "10000", 7200, false);
    row("auto off largest 32-bit wraps to 0", AutoPowerOffPosition, "4294967295", 0, false);
    row("auto off beyond 32 bits", AutoPowerOffPosition, "4294967296", 300, true);
    row("auto off beyond 64 bits", AutoPowerOffPosition, "18446744073709551616", 300, true);
    row("auto off no number", AutoPowerOffPosition, "never", 300, true);
    row("auto off missing", AutoPowerOffPosition, QString(), 300, true);

    // Volume takes any whole number from 0 to 100 without snapping; leading zeros are accepted,
    // while a sign or a hexadecimal prefix is refused.
    row("volume 100", VolumePosition, "100", 100, false);
    row("volume 0", VolumePosition, "0", 0, false);
    row("volume 007", VolumePosition, "007", 7, false);
    row("volume 101", VolumePosition, "101", 50, true);
    row("volume negative", VolumePosition, "-1", 50, true);
    row("volume hexadecimal", VolumePosition, "0x10", 50, true);
    row("volume missing", VolumePosition, QString(), 50, true);
}

void TestSimpleFields::readNumbers()
{
    QFETCH(int, position);
    QFETCH(QString, text);
    QFETCH(quint32, expected);
    QFETCH(bool, refused);

    DeviceConfig config;
    const QStringList logged = readField(config, position, text);
    QCOMPARE(numberValue(*config.Fields.at(position)), expected);
    if (refused)
        verifyRefusalLogged(logged, text.isNull() ? QStringLiteral("*/Menu[@name=") : text);
    else
        QCOMPARE(logged, QStringList());
}

void TestSimpleFields::readSmallValues_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("expected");
    QTest::addColumn<bool>("refused");

    const auto row = [](const char *name, int position, const QString &text, int expected, bool refused) {
        QTest::newRow(name) << position << text << expected << refused;
    };
    // The language is a single character from 0 to 2, so surrounding spaces or a second digit are
    // refused and the fallback is 0.
    row("language 0", LanguagePosition, "0", 0, false);
    row("language 1", LanguagePosition, "1", 1, false);
    row("language 2", LanguagePosition, "2", 2, false);
    row("language 3", LanguagePosition, "3", 0, true);
    row("language two characters", LanguagePosition, "12", 0, true);
    row("language leading space", LanguagePosition, " 1", 0, true);
    row("language trailing space", LanguagePosition, "1 ", 0, true);
    row("language empty", LanguagePosition, "", 0, true);
    row("language missing", LanguagePosition, QString(), 0, true);
    row("device type 2", DeviceTypePosition, "2", 2, false);
    row("device type 1", DeviceTypePosition, "1", 1, false);
    row("device type word", DeviceTypePosition, "pro", 0, true);
    row("device type missing", DeviceTypePosition, QString(), 0, true);
    // The flag accepts exactly "0" or "1" and falls back to on.
    row("bluetooth 0", BTPosition, "0", 0, false);
    row("bluetooth 1", BTPosition, "1", 1, false);
    row("bluetooth 2", BTPosition, "2", 1, true);
    row("bluetooth 0 with space", BTPosition, "0 ", 1, true);
    row("bluetooth word", BTPosition, "false", 1, true);
    row("bluetooth missing", BTPosition, QString(), 1, true);
}

void TestSimpleFields::readSmallValues()
{
    QFETCH(int, position);
    QFETCH(QString, text);
    QFETCH(int, expected);
    QFETCH(bool, refused);

    DeviceConfig config;
    const QStringList logged = readField(config, position, text);
    QCOMPARE(smallValue(*config.Fields.at(position)), expected);
    if (refused)
        verifyRefusalLogged(logged, text.isNull() ? QStringLiteral("*/Menu[@name=") : text);
    else
        QCOMPARE(logged, QStringList());
}

void TestSimpleFields::readName_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    // Names longer than the limit fall back to this text.
    const QString fallback = QStringLiteral("Orba Headset");
    const QString emoji = QString::fromUtf8("\U0001F3A7");
    QTest::newRow("plain") << "Team Lead"
                           << "Team Lead";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("only spaces") << "   "
                                 << "   ";
    QTest::newRow("surrounding spaces kept") << " Lead "
                                             << " Lead ";
    QTest::newRow("markup characters") << "<A & B>"
                                       << "<A & B>";
    // The limit is 32 UTF-16 code units, not 32 symbols: 16 emoji use 32 units and pass, while 17
    // use 34 and are refused.
    QTest::newRow("32 characters") << QString(32, 'x') << QString(32, 'x');
    QTest::newRow("33 characters") << QString(33, 'x') << fallback;
    QTest::newRow("16 symbols of 2 code units") << emoji.repeated(16) << emoji.repeated(16);
    QTest::newRow("17 symbols of 2 code units") << emoji.repeated(17) << fallback;
}

void TestSimpleFields::readName()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);

    DeviceConfig config;
    const QStringList logged = readField(config, NamePosition, text);
    const QString value = dynamic_cast<DeviceConfig::NameField &>(*config.Fields.at(NamePosition)).Value;
    QCOMPARE(value, expected);
    // The name is always a text, an empty one included.
    QVERIFY(!value.isNull());
    // Only the rows whose expected value differs from their text are refusals, and only those may
    // log.
    if (expected != text)
        verifyRefusalLogged(logged, text);
    else
        QCOMPARE(logged, QStringList());
}

// A name found only in the Bluetooth group is loaded, then saved under General as the first group.
// No Bluetooth group is written, and the output must still pass the schema.
void TestSimpleFields::nameFromBluetoothGroupIsWrittenToItsOwn()
{
    QTemporaryDir dir;
    const QString input = dir.filePath("in.xml");
    QVERIFY(WriteFile(input, Document(Group("BluetoothDevice", "v1.1.0.0", Option("Nickname", "From BT"))).toUtf8()));
    const auto config = DeviceConfig::FromXML(input);
    QVERIFY(config.Success());
    QCOMPARE(config.Data().GetUIState().Name, QString("From BT"));

    const QString output = dir.filePath("out.xml");
    config.Data().SaveXML(output);
    pugi::xml_document written;
    QVERIFY(written.load_file(output.toUtf8().constData()));
    QCOMPARE(QString(written.select_node("/Config/Menu[1]/@name").attribute().value()), QString("General"));
    QCOMPARE(QString(written.select_node("/Config/Menu[1]/Option[@name='Nickname']").node().text().get()),
             QString("From BT"));
    QVERIFY(!written.select_node("//Menu[@name='BluetoothDevice']"));
    VERIFY_SCHEMA_VALID(output);
}

// With no name anywhere, the field falls back and its one message names the second place it
// looked, BluetoothDevice, not the first.
void TestSimpleFields::nameMissingEverywhereLogsSecondLookup()
{
    DeviceConfig config;
    const QStringList logged = readField(config, NamePosition, QString());
    QCOMPARE(dynamic_cast<DeviceConfig::NameField &>(*config.Fields.at(NamePosition)).Value, QString("Orba Headset"));
    verifyRefusalLogged(logged, QStringLiteral("BluetoothDevice"));
    QVERIFY(!logged.at(1).contains(QStringLiteral("'General'")));
}

void TestSimpleFields::fromPage_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<std::function<void(ConfigUIState &)>>("change");
    QTest::addColumn<bool>("accepted");
    // Read back through WriteToUI: the position or value the page would see, or the old one after a refusal.
    QTest::addColumn<std::function<int(const ConfigUIState &)>>("shown");
    QTest::addColumn<int>("expectedShown");
    QTest::addColumn<quint32>("expectedNumber");

    using Change = std::function<void(ConfigUIState &)>;
    using Shown = std::function<int(const ConfigUIState &)>;
    const Shown muted = [](const ConfigUIState &s) { return s.MutedNotificationIntervalIndex; };
    const Shown low = [](const ConfigUIState &s) { return s.LowBatteryNotificationIntervalIndex; };
    const Shown autoOff = [](const ConfigUIState &s) { return s.AutoPowerOffIntervalIndex; };
    const Shown language = [](const ConfigUIState &s) { return s.VoicePromptLanguage; };
    const Shown type = [](const ConfigUIState &s) { return s.DeviceType; };
    const Shown bt = [](const ConfigUIState &s) { return int(s.BTVolumePromptsActive); };

    // The fields start from a document holding muted 60 (position 3), low battery 120 (4) and auto off 900 (2).
    QTest::newRow("muted 7") << int(MutedPosition) << Change([](auto &s) { s.MutedNotificationIntervalIndex = 7; })
                             << true << muted << 7 << quint32(300);
    QTest::newRow("muted 0") << int(MutedPosition) << Change([](auto &s) { s.MutedNotificationIntervalIndex = 0; })
                             << true << muted << 0 << quint32(0);
    QTest::newRow("muted 8") << int(MutedPosition) << Change([](auto &s) { s.MutedNotificationIntervalIndex = 8; })
                             << false << muted << 3 << quint32(60);
    QTest::newRow("muted -1") << int(MutedPosition) << Change([](auto &s) { s.MutedNotificationIntervalIndex = -1; })
                              << false << muted << 3 << quint32(60);
    QTest::newRow("low battery 1") << int(LowBatteryPosition)
                                   << Change([](auto &s) { s.LowBatteryNotificationIntervalIndex = 1; }) << true << low
                                   << 1 << quint32(20);
    QTest::newRow("low battery 8") << int(LowBatteryPosition)
                                   << Change([](auto &s) { s.LowBatteryNotificationIntervalIndex = 8; }) << false << low
                                   << 4 << quint32(120);
    // The auto off indices run from 0 to 5, so 5 gives 21600, while 6 and INT_MIN are refused and
    // leave 900 in place.
    QTest::newRow("auto off 5") << int(AutoPowerOffPosition) << Change([](auto &s) { s.AutoPowerOffIntervalIndex = 5; })
                                << true << autoOff << 5 << quint32(21600);
    QTest::newRow("auto off 6") << int(AutoPowerOffPosition) << Change([](auto &s) { s.AutoPowerOffIntervalIndex = 6; })
                                << false << autoOff << 2 << quint32(900);
    QTest::newRow("auto off minimum int")
        << int(AutoPowerOffPosition) << Change([](auto &s) { s.AutoPowerOffIntervalIndex = INT_MIN; }) << false
        << autoOff << 2 << quint32(900);
    QTest::newRow("language 2") << int(LanguagePosition) << Change([](auto &s) { s.VoicePromptLanguage = 2; }) << true
                                << language << 2 << quint32(0);
    QTest::newRow("language 3") << int(LanguagePosition) << Change([](auto &s) { s.VoicePromptLanguage = 3; }) << false
                                << language << 1 << quint32(0);
    QTest::newRow("language -1") << int(LanguagePosition) << Change([](auto &s) { s.VoicePromptLanguage = -1; })
                                 << false << language << 1 << quint32(0);
    QTest::newRow("device type 0") << int(DeviceTypePosition) << Change([](auto &s) { s.DeviceType = 0; }) << true
                                   << type << 0 << quint32(0);
    QTest::newRow("device type 3") << int(DeviceTypePosition) << Change([](auto &s) { s.DeviceType = 3; }) << false
                                   << type << 2 << quint32(0);
    QTest::newRow("bluetooth on") << int(BTPosition) << Change([](auto &s) { s.BTVolumePromptsActive = true; }) << true
                                  << bt << 1 << quint32(0);
    // A name the settings file cannot carry would reach the device changed, or in a file nobody can read.
    const auto nameIs = [](const QString &name) {
        return Shown([name](const ConfigUIState &s) { return int(s.Name == name); });
    };
    const Shown nameKept = nameIs(DeviceConfig::NameField::FallbackValue);
    QTest::newRow("name with a control character")
        << int(NamePosition) << Change([](auto &s) { s.Name = QStringLiteral("A\x01B"); }) << false << nameKept << 1
        << quint32(0);
    QTest::newRow("name with NUL") << int(NamePosition) << Change([](auto &s) {
        s.Name = QStringLiteral("A") + QChar(0) + QStringLiteral("B");
    }) << false << nameKept << 1 << quint32(0);
    QTest::newRow("name with a lone surrogate")
        << int(NamePosition) << Change([](auto &s) { s.Name = QStringLiteral("A") + QChar(0xD800); }) << false
        << nameKept << 1 << quint32(0);
    QTest::newRow("name with U+FFFE") << int(NamePosition) << Change([](auto &s) { s.Name = QString(QChar(0xFFFE)); })
                                      << false << nameKept << 1 << quint32(0);
    // CR, LF, tab and a code point beyond the BMP are accepted, unlike the other control
    // characters, NUL, lone surrogates and U+FFFE.
    QTest::newRow("name with CR, LF, tab and a symbol beyond the BMP")
        << int(NamePosition) << Change([](auto &s) { s.Name = QStringLiteral("A\r\n\t\U0001F3A7"); }) << true
        << nameIs(QStringLiteral("A\r\n\t\U0001F3A7")) << 1 << quint32(0);
    // Compares the whole state with a default one, so volume's WriteToUI must leave every page
    // member alone. Its ReadFromUI ignores even a bogus index and keeps 73.
    const Shown untouched = [](const ConfigUIState &s) { return int(s == ConfigUIState()); };
    QTest::newRow("volume ignores the page")
        << int(VolumePosition) << Change([](auto &s) { s.MutedNotificationIntervalIndex = 99; }) << true << untouched
        << 1 << quint32(73);
}

void TestSimpleFields::fromPage()
{
    QFETCH(int, position);
    QFETCH(std::function<void(ConfigUIState &)>, change);
    QFETCH(bool, accepted);
    QFETCH(std::function<int(const ConfigUIState &)>, shown);
    QFETCH(int, expectedShown);
    QFETCH(quint32, expectedNumber);

    pugi::xml_document document;
    QVERIFY(Load(document,
                 Document(Group("VoicePromptConfig", "v1.2.0.0", Option("Language", "1")) +
                          Group("UserSettings", "v1.3.0.0",
                                Option("IntercomVolume", "73") +
                                    Category("ReminderInterval",
                                             Option("MutedReminder", "60") + Option("BatteryLevelReminder", "120")) +
                                    Option("AutoPowerOffTime", "900") + Option("BluetoothVolumePrompt", "0")) +
                          Group("HardwareProfile", "v1.4.0.0", Option("HeadsetType", "2")))));
    DeviceConfig config;
    // Fills every field so that GetUIState reflects the document; the results of these reads are
    // not checked.
    for (const auto &field : config.Fields)
        field->ReadFromXml(document);

    ConfigUIState state = config.GetUIState();
    change(state);
    DeviceConfig::ConfigField &field = *config.Fields.at(position);
    QCOMPARE(field.ReadFromUI(state).Success(), accepted);

    // A fresh default state, so shown only sees what this one field writes.
    ConfigUIState after;
    field.WriteToUI(after);
    QCOMPARE(shown(after), expectedShown);
    // Positions 2 to 5 are the number fields, so only for them can numberValue check the stored
    // number.
    if (position >= VolumePosition && position <= AutoPowerOffPosition)
        QCOMPARE(numberValue(field), expectedNumber);
}

void TestSimpleFields::pageRefusalNamesTheValue()
{
    DeviceConfig config;
    ConfigUIState state;
    // A new config with a default state: 8 is one past the last muted index, and the refusal
    // message must quote it.
    state.MutedNotificationIntervalIndex = 8;
    const auto refused = config.Fields.at(MutedPosition)->ReadFromUI(state);
    QVERIFY(!refused.Success());
    QVERIFY2(refused.Error().contains("8"), qPrintable(refused.Error()));

    state.Name = QString(33, 'n');
    const auto name = config.Fields.at(NamePosition)->ReadFromUI(state);
    QVERIFY(!name.Success());
    // A refused name must end the error text, and afterwards the field's value is empty.
    QVERIFY(name.Error().endsWith(state.Name));
    QCOMPARE(dynamic_cast<DeviceConfig::NameField &>(*config.Fields.at(NamePosition)).Value, QStringLiteral(""));

    state.Name = QString(32, 'n');
    // 32 code units is the largest accepted name.
    QVERIFY(config.Fields.at(NamePosition)->ReadFromUI(state).Success());
    QCOMPARE(dynamic_cast<DeviceConfig::NameField &>(*config.Fields.at(NamePosition)).Value, state.Name);
}

void TestSimpleFields::absentNameFromPageKeepsName()
{
    DeviceConfig config;
    ConfigUIState state;
    state.Name = QStringLiteral("Kept");
    QVERIFY(config.Fields.at(NamePosition)->ReadFromUI(state).Success());
    // A null name from the page means no change and is still a success, unlike a refused name.
    state.Name = QString();
    QVERIFY(config.Fields.at(NamePosition)->ReadFromUI(state).Success());
    QCOMPARE(dynamic_cast<DeviceConfig::NameField &>(*config.Fields.at(NamePosition)).Value, QString("Kept"));
}

void TestSimpleFields::positionsAfterFallbacks()
{
    DeviceConfig config;
    pugi::xml_document empty;
    QVERIFY(Load(empty, Document(QString())));
    for (const auto &field : config.Fields)
        field->ReadFromXml(empty);
    const ConfigUIState state = config.GetUIState();
    // The fallbacks map to page indices: muted 0 is index 0, low battery 300 is index 7, auto off
    // 300 is index 1, and the flag is on.
    QCOMPARE(state.MutedNotificationIntervalIndex, 0);
    QCOMPARE(state.LowBatteryNotificationIntervalIndex, 7);
    QCOMPARE(state.AutoPowerOffIntervalIndex, 1);
    QCOMPARE(state.BTVolumePromptsActive, true);
}

void TestSimpleFields::writtenTexts()
{
    DeviceConfig config;
    auto &volume = dynamic_cast<DeviceConfig::VolumePercentField &>(*config.Fields.at(VolumePosition));
    // Volume is set directly because its ReadFromUI ignores the page.
    volume.Value = 7;
    ConfigUIState state = config.GetUIState();
    state.VoicePromptLanguage = 1;
    state.DeviceType = 2;
    state.BTVolumePromptsActive = true;
    state.AutoPowerOffIntervalIndex = 3;
    QVERIFY(config.ReadFromUI(state).Success());

    pugi::xml_document document;
    // A bare root, so each field must create its own group and option on writing.
    document.load_string("<Config/>");
    for (const auto &field : config.Fields)
        QVERIFY(field->WriteToXml(document).Success());
    const auto text = [&document](const char *query) {
        return QString(document.select_node(query).node().text().get());
    };
    QCOMPARE(text("//Option[@name='IntercomVolume']"), QString("7"));
    QCOMPARE(text("//Option[@name='Language']"), QString("1"));
    QCOMPARE(text("//Option[@name='HeadsetType']"), QString("2"));
    QCOMPARE(text("//Option[@name='BluetoothVolumePrompt']"), QString("1"));
    // Index 3 is written as the interval 3600, not as the index itself.
    QCOMPARE(text("//Option[@name='AutoPowerOffTime']"), QString("3600"));
}

void TestSimpleFields::copiesAreIndependent()
{
    DeviceConfig::MutedNotificationIntervalField muted;
    muted.Value = 120;
    const auto mutedCopy = muted.Copy();
    muted.Value = 240;
    // The copy keeps 120 after the original changes, so Copy does not share the value.
    QCOMPARE(numberValue(*mutedCopy), quint32(120));

    DeviceConfig::NameField name;
    name.Value = QStringLiteral("Before");
    const auto nameCopy = name.Copy();
    name.Value = QStringLiteral("After");
    QCOMPARE(dynamic_cast<DeviceConfig::NameField &>(*nameCopy).Value, QString("Before"));

    // A copy made from a field that was switched off still falls back to on.
    DeviceConfig::BTVolumePromptsActiveField bt;
    bt.Value = false;
    const auto btCopy = bt.Copy();
    QCOMPARE(smallValue(*btCopy), 0);
    pugi::xml_document empty;
    QVERIFY(Load(empty, Document(QString())));
    QSignalSpy log(Logger::GetLogger(), &Logger::LogEvent);
    // Reading an empty document makes the copy fall back to on and log its three-line refusal
    // block.
    QVERIFY(btCopy->ReadFromXml(empty).Success());
    QCOMPARE(smallValue(*btCopy), 1);
    QCOMPARE(log.size(), 3);
}

QTEST_GUILESS_MAIN(TestSimpleFields)
#include "tst_simple_fields.moc"
