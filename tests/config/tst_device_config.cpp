/*
 * Tests DeviceConfig as a Qt test case: building a fresh config, loading settings XML with
 * FromXML, writing it with SaveXML, and moving values between the config and the UI record
 * ConfigUIState. Each test writes its input into a temporary folder owned by the fixture, loads
 * it, and then checks the UI state, single fields reached by their index in Fields, or nodes of
 * the written file read back with pugixml. Helpers from config_test_util build the documents,
 * write and read files, and check schema validity of files that are meant to be good. Data-driven
 * tests pair a _data slot that adds rows with a slot that fetches the columns, and Qt Test runs
 * the slots in declaration order without a GUI.
 */
#include "config/bt_volume_prompts_active_field.h"
#include "config/codec_opus_field.h"
#include "config/device_config.h"
#include "config/enum_fields.h"
#include "config/name_field.h"
#include "config/number_fields.h"
#include "utils/logger.h"

#include "config_test_util.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>

using namespace ConfigTest;

namespace {

// An option whose text is given as XML, references and all.
QString RawOption(const QString &name, const QString &xml)
{
    // The xml argument goes into the element unchanged, so entity and character references such as
    // &#13; reach the file as markup and are decoded by the parser when the file is loaded.
    return QStringLiteral("<Option name=\"%1\">%2</Option>").arg(name, xml);
}

// The UI record that loading FullDocument() must yield, as fromXmlReadsEveryField checks; the
// round-trip, refusal and restore tests compare against it too, so a change to FullDocument must
// be mirrored here.
ConfigUIState fullDocumentState()
{
    ConfigUIState state;
    state.Name = QStringLiteral("Team Lead");
    state.VoicePromptLanguage = 1;
    state.MutedNotificationIntervalIndex = 4;
    state.AutoPowerOffIntervalIndex = 3;
    state.LowBatteryNotificationIntervalIndex = 3;
    state.BTVolumePromptsActive = false;
    state.DeviceType = 2;
    state.SpeechActivationEnabled = false;
    return state;
}

} // namespace

// The fixture's slots run in the order listed, and m_dir lives for the whole run, so every test
// writes its files under one temporary folder that QTemporaryDir removes when the fixture is
// destroyed.
class TestDeviceConfig : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void fieldsInOrder();
    void groupNames();
    void newConfigState();
    void fromXmlReadsEveryField();
    void fromXmlKeepsWhiteSpaceOnlyText();
    void fromXmlWithEveryGroupMissing();
    void fromXmlRefusesBadFiles_data();
    void fromXmlRefusesBadFiles();
    void fromXmlNeverExpandsEntities();
    void fromXmlAcceptsWellFormed_data();
    void fromXmlAcceptsWellFormed();
    void textsSurviveSaveAndLoad_data();
    void textsSurviveSaveAndLoad();
    void saveNewConfig();
    void saveReplacesFileAndRoundTrips();
    void saveLayoutZeroDocumentAgain();
    void saveFailureKeepsEverything_data();
    void saveFailureKeepsEverything();
    void readFromUIStopsAtRefusal_data();
    void readFromUIStopsAtRefusal();
    void copyAndRestore();

private:
    // Shared by all tests; a file name reused by different rows or tests, such as ui.xml or
    // well-formed.xml, is simply overwritten each time.
    QTemporaryDir m_dir;
};

// Stops the run at once if the temporary folder could not be made or the schema file is absent, so
// later failures are not blamed on the code under test.
void TestDeviceConfig::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY2(QFile::exists(SchemaPath()), qPrintable(SchemaPath()));
}

void TestDeviceConfig::fieldsInOrder()
{
    const DeviceConfig config;
    // Fields.size() returns size_t, and QCOMPARE needs both sides of one type, hence the cast on
    // 9.
    QCOMPARE(config.Fields.size(), size_t(9));
    // dynamic_cast on a pointer yields null for the wrong type, so each line fails if a field is
    // missing or moved; later tests reach the volume at index 2 and the codec at index 8, so the
    // order matters beyond this test.
    QVERIFY(dynamic_cast<DeviceConfig::NameField *>(config.Fields.at(0).get()));
    QVERIFY(dynamic_cast<DeviceConfig::VoicePromptLanguageField *>(config.Fields.at(1).get()));
    QVERIFY(dynamic_cast<DeviceConfig::VolumePercentField *>(config.Fields.at(2).get()));
    QVERIFY(dynamic_cast<DeviceConfig::MutedNotificationIntervalField *>(config.Fields.at(3).get()));
    QVERIFY(dynamic_cast<DeviceConfig::LowBatteryNotificationIntervalField *>(config.Fields.at(4).get()));
    QVERIFY(dynamic_cast<DeviceConfig::AutoPowerOffIntervalField *>(config.Fields.at(5).get()));
    QVERIFY(dynamic_cast<DeviceConfig::BTVolumePromptsActiveField *>(config.Fields.at(6).get()));
    QVERIFY(dynamic_cast<DeviceConfig::DeviceTypeField *>(config.Fields.at(7).get()));
    QVERIFY(dynamic_cast<DeviceConfig::CodecOpusField *>(config.Fields.at(8).get()));
}

void TestDeviceConfig::groupNames()
{
    // Six names are accepted, BluetoothDevice among them, although a new config saves only five
    // groups (see saveNewConfig); saveLayoutZeroDocumentAgain loads a name from BluetoothDevice.
    QCOMPARE(DeviceConfig::GroupNames, QStringList({"General", "BluetoothDevice", "VoicePromptConfig", "UserSettings",
                                                    "HardwareProfile", "AudioCodec"}));
}

void TestDeviceConfig::newConfigState()
{
    // Apart from these two members the expected record is a default ConfigUIState, so every other
    // UI value of a new config must equal its default.
    ConfigUIState expected;
    expected.Name = QStringLiteral("");
    // Speech activation has no value yet and shows its default, on.
    expected.SpeechActivationEnabled = true;
    QCOMPARE(DeviceConfig().GetUIState(), expected);
}

void TestDeviceConfig::fromXmlReadsEveryField()
{
    const QString file = m_dir.filePath("full.xml");
    QVERIFY(WriteFile(file, FullDocument().toUtf8()));
    VERIFY_SCHEMA_VALID(file);
    // The spy is made before the load so any log event raised by FromXML is counted; zero events
    // means none of the fallback logging seen in fromXmlWithEveryGroupMissing happens for a
    // complete file.
    QSignalSpy log(Logger::GetLogger(), &Logger::LogEvent);
    const auto config = DeviceConfig::FromXML(file);
    QVERIFY2(config.Success(), qPrintable(config.Error()));
    QCOMPARE(log.size(), 0);
    QCOMPARE(config.Data().GetUIState(), fullDocumentState());
    // The volume has no member in ConfigUIState, so it is checked on the field at index 2 itself.
    QCOMPARE(dynamic_cast<DeviceConfig::VolumePercentField &>(*config.Data().Fields.at(2)).Value, quint32(73));
    // The file is read, not changed.
    QCOMPARE(ReadFile(file), FullDocument().toUtf8());
}

void TestDeviceConfig::fromXmlKeepsWhiteSpaceOnlyText()
{
    const QString file = m_dir.filePath("spaces.xml");
    // Spaces and a tab are the only text; the load must keep them rather than trim them or treat
    // the option as empty.
    QVERIFY(WriteFile(file, Document(Group("General", "v1.0.0.0", Option("Nickname", "  \t "))).toUtf8()));
    const auto config = DeviceConfig::FromXML(file);
    QVERIFY(config.Success());
    QCOMPARE(config.Data().GetUIState().Name, QString("  \t "));
}

void TestDeviceConfig::fromXmlWithEveryGroupMissing()
{
    const QString file = m_dir.filePath("empty-groups.xml");
    // An empty string gives a Config element with no groups at all, so each of the nine fields
    // finds nothing to read.
    QVERIFY(WriteFile(file, Document(QString()).toUtf8()));
    QSignalSpy log(Logger::GetLogger(), &Logger::LogEvent);
    const auto config = DeviceConfig::FromXML(file);
    QVERIFY2(config.Success(), qPrintable(config.Error()));
    // Every field logs its three lines and takes its fallback.
    QCOMPARE(log.size(), 27);

    // These fallbacks differ from a new config: newConfigState expects an empty name and default
    // indexes, and saveNewConfig writes IntercomVolume as 0, while a load with nothing to read
    // gives volume 50 and these indexes.
    ConfigUIState expected;
    expected.Name = QStringLiteral("Orba Headset");
    expected.LowBatteryNotificationIntervalIndex = 7;
    expected.AutoPowerOffIntervalIndex = 1;
    expected.BTVolumePromptsActive = true;
    expected.SpeechActivationEnabled = true;
    QCOMPARE(config.Data().GetUIState(), expected);
    QCOMPARE(dynamic_cast<DeviceConfig::VolumePercentField &>(*config.Data().Fields.at(2)).Value, quint32(50));

    // The next write sends the fallbacks: volume 50 among them.
    const QString saved = m_dir.filePath("empty-groups-saved.xml");
    config.Data().SaveXML(saved);
    VERIFY_SCHEMA_VALID(saved);
    pugi::xml_document written;
    QVERIFY(written.load_file(saved.toUtf8().constData()));
    // The XPath takes the first Option named IntercomVolume anywhere in the written file.
    QCOMPARE(QString(written.select_node("//Option[@name='IntercomVolume']").node().text().get()), QString("50"));
}

void TestDeviceConfig::fromXmlRefusesBadFiles_data()
{
    QTest::addColumn<QByteArray>("content");
    // When create is false nothing is written, which is how the missing-file row is made; every
    // other row writes its bytes as given.
    QTest::addColumn<bool>("create");

    QTest::newRow("missing file") << QByteArray() << false;
    QTest::newRow("empty file") << QByteArray() << true;
    QTest::newRow("white space only") << QByteArray(" \n\t ") << true;
    QTest::newRow("plain text") << QByteArray("volume=50\n") << true;
    QTest::newRow("unclosed element") << QByteArray("<Config><Menu name=\"General\" version=\"v1.0.0.0\">") << true;
    QTest::newRow("two document elements") << QByteArray("<Config/><Config/>") << true;
    // Arbitrary bytes that are not XML; the row only needs the load to fail.
    QTest::newRow("binary junk") << QByteArray::fromHex("00ff13a0fe7f000102c3") << true;
    // The length 18 is passed so the embedded zero byte is kept: 8 bytes for the opening tag, 1
    // for the zero and 9 for the closing tag; the one-argument constructor would stop at the zero.
    QTest::newRow("NUL character") << QByteArray("<Config>\0</Config>", 18) << true;
    QTest::newRow("Latin-1 text") << QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"
                                                "<Config><Menu name=\"General\" version=\"v1.0.0.0\">"
                                                "<Option name=\"Nickname\">J\xf6rg</Option></Menu></Config>")
                                  << true;
    QTest::newRow("truncated UTF-8 sequence") << QByteArray("<Config><!-- \xe2\x82 --></Config>\xe2\x82") << true;
    // A char16_t literal read as raw bytes: one mark unit plus nine characters is ten units, and
    // the literal's terminating zero unit makes 11 units, or 22 bytes.
    QTest::newRow("UTF-16") << QByteArray::fromRawData(reinterpret_cast<const char *>(u"\xfeff<Config/>"), 22) << true;
    // Length 10 keeps the zero bytes: a two-byte mark followed by four two-byte characters.
    QTest::newRow("UTF-16 big-endian") << QByteArray("\xfe\xff\0<\0C\0/\0>", 10) << true;
    QTest::newRow("UTF-16 without a byte-order mark") << QByteArray("<\0C\0/\0>\0", 8) << true;
    QTest::newRow("UTF-8 byte-order mark, UTF-16 declared")
        << QByteArray("\xef\xbb\xbf<?xml version=\"1.0\" encoding=\"UTF-16\"?><Config/>") << true;
    // As written, &c; would expand to 10 × 10 × 10 copies of a ten-letter text, that is 10,000
    // characters; the row expects the load to fail whatever the size.
    QTest::newRow("entity declarations")
        << QByteArray("<?xml version=\"1.0\"?><!DOCTYPE Config [<!ENTITY a \"aaaaaaaaaa\">"
                      "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]>"
                      "<Config><Menu name=\"General\" version=\"v1.0.0.0\"><Option name=\"Nickname\">&c;</Option>"
                      "</Menu></Config>")
        << true;
    // An entity naming an outside resource; the load must fail instead of resolving it into
    // Nickname.
    QTest::newRow("external entity") << QByteArray("<!DOCTYPE Config [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
                                                   "<Config><Menu name=\"General\" version=\"v1.0.0.0\">"
                                                   "<Option name=\"Nickname\">&x;</Option></Menu></Config>")
                                     << true;
    QTest::newRow("bare document type") << QByteArray("<!DOCTYPE Config><Config/>") << true;
    // 100000 '[' characters inside the internal subset test that the load fails on a deep document
    // type without recursing through it.
    QTest::newRow("deeply nested document type")
        << QByteArray("<!DOCTYPE x [") + QByteArray(100000, '[') + QByteArray("]><Config/>") << true;
    // Tens of megabytes of well-formed XML: far beyond any settings document.
    QByteArray large = "<Config><Menu name=\"General\" version=\"v1.0.0.0\">";
    const QByteArray option = "<Option name=\"Nickname\">xxxxxxxxxxxxxxxxxxxxxxxx</Option>";
    // Reserving 40 MiB, 41,943,040 bytes, up front lets the loop append without repeated
    // reallocation; the loop ends at the first size at or past that mark, and the closing tags add
    // 16 more bytes.
    large.reserve(40 * 1024 * 1024);
    while (large.size() < 40 * 1024 * 1024)
        large += option;
    large += "</Menu></Config>";
    QTest::newRow("very large") << large << true;
    // Content outside the single document element is not allowed by XML, whether text or a CDATA
    // section.
    QTest::newRow("text beside the document element") << QByteArray("junk<Config/>") << true;
    QTest::newRow("CDATA beside the document element") << QByteArray("<Config/><![CDATA[x]]>") << true;
    // Each of these breaks a rule of XML that a lenient parser lets pass.
    const QByteArray group = "<Config><Menu name=\"General\" version=\"v1.0.0.0\">";
    QTest::newRow("undeclared entity") << group + "<Option name=\"Nickname\">&x;</Option></Menu></Config>" << true;
    QTest::newRow("bare ampersand") << group + "<Option name=\"Nickname\">A & B</Option></Menu></Config>" << true;
    QTest::newRow("attribute twice") << group + "<Option name=\"Nickname\" name=\"x\">A</Option></Menu></Config>"
                                     << true;
    QTest::newRow("reference to a control character")
        << group + "<Option name=\"Nickname\">A&#1;</Option></Menu></Config>" << true;
    QTest::newRow("control character") << group + "<Option name=\"Nickname\">A\x01</Option></Menu></Config>" << true;
    QTest::newRow("undeclared namespace prefix") << QByteArray("<Config><x:Menu/></Config>") << true;
    // Characters XML allows in text but not in names; the stream reader once let them pass in attribute names.
    QTest::newRow("U+00A0 in an attribute name") << QByteArray("<Config a\xc2\xa0"
                                                               "b=\"1\"/>")
                                                 << true;
    QTest::newRow("U+2028 in an attribute name") << QByteArray("<Config a\xe2\x80\xa8=\"1\"/>") << true;
    QTest::newRow("U+FFFE in an attribute name") << QByteArray("<Config \xef\xbf\xbe=\"1\"/>") << true;
    QTest::newRow("U+00A0 in an element name") << QByteArray("<Config><M\xc2\xa0/></Config>") << true;
    // Name characters that the fifth edition of XML 1.0 added and the fourth edition, which expat applies, lacks.
    QTest::newRow("U+10000 in an attribute name") << QByteArray("<Config a\xf0\x90\x80\x80=\"1\"/>") << true;
    QTest::newRow("U+2C00 starting an element name") << QByteArray("<Config><\xe2\xb0\x80/></Config>") << true;
    QTest::newRow("U+0374 in an attribute name") << QByteArray("<Config a\xcd\xb4=\"1\"/>") << true;
    QTest::newRow("U+0E2F starting an element name") << QByteArray("<Config><\xe0\xb8\xaf/></Config>") << true;
    QTest::newRow("U+FFFE in text") << QByteArray("<Config>\xef\xbf\xbe</Config>") << true;
    QTest::newRow("reference to U+FFFE") << QByteArray("<Config>&#xFFFE;</Config>") << true;
    QTest::newRow("reference to a surrogate") << QByteArray("<Config>&#55296;</Config>") << true;
    QTest::newRow("reference beyond Unicode") << QByteArray("<Config>&#x110000;</Config>") << true;
    QTest::newRow("encoded surrogate") << QByteArray("<Config>\xed\xa0\x80</Config>") << true;
    QTest::newRow("overlong UTF-8") << QByteArray("<Config>\xc0\xbc</Config>") << true;
    QTest::newRow("attributes without space between") << QByteArray("<Config a=\"1\"b=\"2\"/>") << true;
    QTest::newRow("'<' in an attribute value") << QByteArray("<Config a=\"<\"/>") << true;
    QTest::newRow("attribute twice through two prefixes")
        << QByteArray("<Config xmlns:p=\"urn:x\" xmlns:q=\"urn:x\" p:a=\"1\" q:a=\"2\"/>") << true;
    // These rows break the rules of Namespaces in XML for the reserved xml and xmlns prefixes and
    // their namespace names.
    QTest::newRow("prefix xml bound to another namespace") << QByteArray("<Config xmlns:xml=\"urn:x\"/>") << true;
    QTest::newRow("the XML namespace bound to another prefix")
        << QByteArray("<Config xmlns:p=\"http://www.w3.org/XML/1998/namespace\"/>") << true;
    QTest::newRow("the XML namespace made the default")
        << QByteArray("<Config xmlns=\"http://www.w3.org/XML/1998/namespace\"/>") << true;
    QTest::newRow("prefix xmlns declared") << QByteArray("<Config xmlns:xmlns=\"urn:x\"/>") << true;
    QTest::newRow("the xmlns namespace bound")
        << QByteArray("<Config xmlns:p=\"http://www.w3.org/2000/xmlns/\"/>") << true;
    QTest::newRow("prefix undeclared") << QByteArray("<Config xmlns:p=\"\"/>") << true;
    QTest::newRow("element with the prefix xmlns") << QByteArray("<Config><xmlns:a/></Config>") << true;
    QTest::newRow("undeclared attribute prefix") << QByteArray("<Config p:a=\"1\"/>") << true;
    QTest::newRow("prefix used outside its declaration")
        << QByteArray("<Config><a xmlns:p=\"urn:x\"/><p:b/></Config>") << true;
    QTest::newRow("two colons in a name") << QByteArray("<Config xmlns:a=\"urn:x\" a:b:c=\"1\"/>") << true;
    QTest::newRow("colon in a processing instruction target") << QByteArray("<?a:b x?><Config/>") << true;
    QTest::newRow("reserved processing instruction target") << QByteArray("<?XML x?><Config/>") << true;
    QTest::newRow("'--' inside a comment") << QByteArray("<Config><!-- a -- b --></Config>") << true;
    QTest::newRow("']]>' in text") << QByteArray("<Config>a]]>b</Config>") << true;
    QTest::newRow("XML declaration after a comment")
        << QByteArray("<!-- c --><?xml version=\"1.0\"?><Config/>") << true;
    QTest::newRow("XML version 2.0") << QByteArray("<?xml version=\"2.0\"?><Config/>") << true;
    QTest::newRow("XML version without a minor number") << QByteArray("<?xml version=\"1.\"?><Config/>") << true;
    QTest::newRow("another encoding declared")
        << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-16\"?><Config/>") << true;
    QTest::newRow("end tag of another element") << QByteArray("<Config><Menu></Option></Config>") << true;
    QTest::newRow("colon at the start of a name") << QByteArray("<Config><:Menu/></Config>") << true;
    // The only row in this table that must load: the nesting is well formed, and the test slot
    // checks this tag first and expects success.
    QTest::newRow("deeply nested elements")
        << QByteArray("<a>").repeated(100000) + QByteArray("</a>").repeated(100000) << true;
}

void TestDeviceConfig::fromXmlRefusesBadFiles()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, create);

    // Each row writes its own file, named after its data tag with spaces turned into '-'; for the
    // missing-file row that name is never created.
    const QString file = m_dir.filePath(QStringLiteral("bad-%1.xml").arg(QTest::currentDataTag()).replace(' ', '-'));
    if (create)
        QVERIFY(WriteFile(file, content));
    QElapsedTimer timer;
    timer.start();
    const auto config = DeviceConfig::FromXML(file);
    if (QByteArray(QTest::currentDataTag()) == "deeply nested elements") {
        // Well-formed and small enough: it loads and every field falls back.
        QVERIFY(config.Success());
        return;
    }
    QVERIFY(!config.Success());
    // The error must hold the full path followed by ": ", as in "<path>: <reason>"; the next check
    // requires some text after that separator.
    const QString prefix = file + QStringLiteral(": ");
    QVERIFY2(config.Error().contains(prefix), qPrintable(config.Error()));
    // The load's own message follows the path.
    QVERIFY2(config.Error().size() > config.Error().indexOf(prefix) + prefix.size(), qPrintable(config.Error()));
}

// &amp;x; decodes to the plain text "&x;", &lt; and &gt; give '<' and '>', and &#65; and &#x42;
// give A and B, so the name must read "&x; <AB>" and nothing is looked up for x.
void TestDeviceConfig::fromXmlNeverExpandsEntities()
{
    // Only the predefined entities and character references are read; an escaped reference stays text.
    const QString file = m_dir.filePath("reference.xml");
    QVERIFY(
        WriteFile(file, QByteArray("<Config><Menu name=\"General\" version=\"v1.0.0.0\">"
                                   "<Option name=\"Nickname\">&amp;x; &lt;&#65;&#x42;&gt;</Option></Menu></Config>")));
    const auto config = DeviceConfig::FromXML(file);
    QVERIFY(config.Success());
    QCOMPARE(config.Data().GetUIState().Name, QString("&x; <AB>"));
}

void TestDeviceConfig::fromXmlAcceptsWellFormed_data()
{
    QTest::addColumn<QByteArray>("content");
    // The expected Nickname after the load; it is checked against GetUIState().Name.
    QTest::addColumn<QString>("name");

    const QByteArray option = "<Option name=\"Nickname\">Lead</Option>";
    const QByteArray group = "<Menu name=\"General\" version=\"v1.0.0.0\">" + option + "</Menu>";
    QTest::newRow("byte-order mark and declaration")
        << "\xef\xbb\xbf<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\" ?>\n<Config>" + group + "</Config>"
        << QStringLiteral("Lead");
    QTest::newRow("comments and processing instructions")
        << "<!-- a - b --><?tool x?>\n<Config><!---->" + group + "<?tool?></Config>\n<!-- end -->"
        << QStringLiteral("Lead");
    QTest::newRow("single quotes and spaces around '='")
        << QByteArray(
               "<Config><Menu name = 'General' version='v1.0.0.0'><Option name='Nickname'>A</Option ></Menu></Config>")
        << QStringLiteral("A");
    QTest::newRow("'>' and quotes in values")
        << QByteArray("<Config a=\"x>y'\" b='\"'>" + group + "</Config>") << QStringLiteral("Lead");
    // The CDATA section is taken literally, so "<A&B>" keeps its markup characters, &#x1F3A7;
    // gives one character beyond the BMP, and &apos; gives a single quote.
    QTest::newRow("CDATA and references in the name")
        << QByteArray("<Config><Menu name=\"General\" version=\"v1.0.0.0\"><Option name=\"Nickname\">"
                      "<![CDATA[<A&B>]]>&#x1F3A7;&apos;</Option></Menu></Config>")
        << QStringLiteral("<A&B>\U0001F3A7'");
    // A prefixed document element, a default namespace and prefixed attributes must still load;
    // with no General group present, the name is the fallback also seen in
    // fromXmlWithEveryGroupMissing.
    QTest::newRow("namespaces")
        << QByteArray("<k:Config xmlns:k=\"urn:k\" xmlns=\"urn:d\" k:a=\"1\" a=\"2\"><x xml:lang=\"en\"/></k:Config>")
        << QStringLiteral("Orba Headset");
    // Every attribute name here is allowed by XML and none touches the group, so the load must
    // succeed and the name still reads Lead.
    QTest::newRow("names from many scripts")
        << QByteArray("<Config \xc3\xa9l\xc3\xa8ve=\"1\" \xe5\x90\x8d\xe5\x89\x8d=\"2\" a\xc2\xb7"
                      "b=\"3\" "
                      "_-.0=\"4\" a\xcc\x80=\"5\" \xe3\x80\x87=\"6\">" +
                      group + "</Config>")
        << QStringLiteral("Lead");
    // Read as 1.0, as a reader of XML 1.0 must.
    QTest::newRow("XML version 1.1") << "<?xml version=\"1.1\"?><Config>" + group + "</Config>"
                                     << QStringLiteral("Lead");
    QTest::newRow("reserved namespaces where they belong")
        << "<Config xmlns:xml=\"http://www.w3.org/XML/1998/namespace\" xml:lang=\"en\" xmlns=\"\">" + group +
               "</Config>"
        << QStringLiteral("Lead");
    QTest::newRow("a prefix bound again inside")
        << "<Config xmlns:p=\"urn:x\" p:a=\"1\"><Menu name=\"General\" version=\"v1.0.0.0\" xmlns:p=\"urn:y\" "
           "p:a=\"2\">" +
               option + "</Menu></Config>"
        << QStringLiteral("Lead");
    // Expat joins a namespace and a local name with '!'; a namespace may still hold one.
    QTest::newRow("namespaces holding '!' and a line feed")
        << "<Config xmlns:p=\"urn:a!b\" xmlns:q=\"urn:a\" xmlns:r=\"urn:a&#10;b\" p:b=\"1\" q:b=\"2\" r:b=\"3\">" +
               group + "</Config>"
        << QStringLiteral("Lead");
    // A long list without a duplicate must load.
    QByteArray many = "<Config><Menu name=\"General\" version=\"v1.0.0.0\"";
    // Names run a0 through a19999, all distinct, so a duplicate check over them must find nothing
    // and the document must load.
    for (int i = 0; i < 20000; ++i)
        many += " a" + QByteArray::number(i) + "=\"\"";
    QTest::newRow("20000 attributes on one element")
        << many + ">" + option + "</Menu></Config>" << QStringLiteral("Lead");
}

void TestDeviceConfig::fromXmlAcceptsWellFormed()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, name);

    const QString file = m_dir.filePath("well-formed.xml");
    QVERIFY(WriteFile(file, content));
    const auto config = DeviceConfig::FromXML(file);
    QVERIFY2(config.Success(), qPrintable(config.Error()));
    QCOMPARE(config.Data().GetUIState().Name, name);
}

void TestDeviceConfig::textsSurviveSaveAndLoad_data()
{
    // nameXml and profileXml are written into the file unchanged through RawOption; name and
    // profile are the texts each must decode to, both after the first load and after a save and
    // reload.
    QTest::addColumn<QString>("nameXml");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("profileXml");
    QTest::addColumn<QString>("profile");

    // A raw carriage return in the file would become a line feed through XML end-of-line handling,
    // so only a character reference carries it; the save must write it back in a form that reloads
    // as '\r'.
    QTest::newRow("carriage returns held as references") << "Desk&#13;Unit"
                                                         << "Desk\rUnit"
                                                         << "voice&#13;&#10;"
                                                         << "voice\r\n";
    QTest::newRow("only a carriage return") << "&#13;"
                                            << "\r"
                                            << "&#xD;"
                                            << "\r";
    QTest::newRow("line feeds and tabs") << "a\n\tb"
                                         << "a\n\tb"
                                         << "\n"
                                         << "\n";
    QTest::newRow("markup characters") << "&lt;A &amp; B&gt;"
                                       << "<A & B>"
                                       << "]]&gt;\"'"
                                       << "]]>\"'";
    QTest::newRow("beyond the BMP") << "&#x1F3A7;\U0001F3A7"
                                    << "\U0001F3A7\U0001F3A7"
                                    << "&#160;"
                                    << "\u00a0";
    // Leading and trailing white space must survive both loads untrimmed, including a carriage
    // return given as a reference.
    QTest::newRow("white space around") << " \t&#13; "
                                        << " \t\r "
                                        << "  "
                                        << "  ";
}

void TestDeviceConfig::textsSurviveSaveAndLoad()
{
    QFETCH(QString, nameXml);
    QFETCH(QString, name);
    QFETCH(QString, profileXml);
    QFETCH(QString, profile);

    const auto profileOf = [](const DeviceConfig &config) {
        // The codec field sits at index 8, and its member at index 2 holds the text written to the
        // Profile option, as the comparisons below rely on.
        return dynamic_cast<const DeviceConfig::CodecOpusField &>(*config.Fields.at(8)).Members.at(2)->Value;
    };
    const QString input = m_dir.filePath("texts.xml");
    QVERIFY(WriteFile(input, Document(Group("General", "v1.0.0.0", RawOption("Nickname", nameXml)) +
                                      Group("AudioCodec", "v2.3.0.0", RawOption("Profile", profileXml)))
                                 .toUtf8()));
    const auto first = DeviceConfig::FromXML(input);
    QVERIFY2(first.Success(), qPrintable(first.Error()));
    QCOMPARE(first.Data().GetUIState().Name, name);
    QCOMPARE(profileOf(first.Data()), profile);

    // The device must get back exactly the texts it gave.
    const QString output = m_dir.filePath("texts-saved.xml");
    first.Data().SaveXML(output);
    VERIFY_SCHEMA_VALID(output);
    const auto second = DeviceConfig::FromXML(output);
    QVERIFY2(second.Success(), qPrintable(second.Error()));
    QCOMPARE(second.Data().GetUIState().Name, name);
    QCOMPARE(profileOf(second.Data()), profile);
}

void TestDeviceConfig::saveNewConfig()
{
    const QString file = m_dir.filePath("new.xml");
    // The save of a new config must be schema-valid although every value is still at its starting
    // value.
    DeviceConfig().SaveXML(file);
    VERIFY_SCHEMA_VALID(file);

    pugi::xml_document written;
    QVERIFY(written.load_file(file.toUtf8().constData()));
    QCOMPARE(QString(written.document_element().name()), QString("Config"));
    QStringList groups;
    for (const pugi::xml_node &group : written.document_element().children())
        groups << QStringLiteral("%1 %2").arg(group.attribute("name").value(), group.attribute("version").value());
    // Five groups are written with these versions; BluetoothDevice, though listed in GroupNames,
    // is not among them.
    QCOMPARE(groups, QStringList({"General v1.0.0.0", "VoicePromptConfig v1.2.0.0", "UserSettings v1.3.0.0",
                                  "HardwareProfile v1.4.0.0", "AudioCodec v2.3.0.0"}));

    QStringList userSettings;
    // Direct children are listed with their text; an OptionCategory has no text of its own, so it
    // shows as "ReminderInterval=", and its inner options follow indented by two spaces, as in "
    // MutedReminder=0".
    for (const pugi::xml_node &child : written.select_node("//Menu[@name='UserSettings']").node().children()) {
        userSettings
            << QStringLiteral("%1 %2=%3").arg(child.name(), child.attribute("name").value(), child.text().get());
        for (const pugi::xml_node &inner : child.children("Option"))
            userSettings << QStringLiteral("  %1=%2").arg(inner.attribute("name").value(), inner.text().get());
    }
    QCOMPARE(userSettings,
             QStringList({"Option IntercomVolume=0", "OptionCategory ReminderInterval=", "  MutedReminder=0",
                          "  BatteryLevelReminder=0", "Option AutoPowerOffTime=0", "Option BluetoothVolumePrompt=0"}));
    QCOMPARE(QString(written.select_node("//Option[@name='Nickname']").node().text().get()), QString(""));
    QCOMPARE(QString(written.select_node("//Option[@name='Language']").node().text().get()), QString("0"));
    QCOMPARE(QString(written.select_node("//Option[@name='HeadsetType']").node().text().get()), QString("0"));
    QStringList codec;
    for (const pugi::xml_node &option : written.select_node("//Menu[@name='AudioCodec']").node().children())
        codec << option.attribute("name").value();
    // The AudioCodec options must be the names in CodecNodes after its first entry, in that order.
    QCOMPARE(codec, CodecNodes.mid(1));
}

void TestDeviceConfig::saveReplacesFileAndRoundTrips()
{
    const QString input = m_dir.filePath("round-in.xml");
    QVERIFY(WriteFile(input, FullDocument().toUtf8()));
    const auto config = DeviceConfig::FromXML(input);
    QVERIFY(config.Success());

    const QString output = m_dir.filePath("round-out.xml");
    // Filling the target first with 200000 '#' bytes shows the save replaces the whole file: a
    // write that only overwrote the start would leave '#' behind.
    QVERIFY(WriteFile(output, QByteArray(200000, '#')));
    config.Data().SaveXML(output);
    VERIFY_SCHEMA_VALID(output);
    QVERIFY(!ReadFile(output).contains('#'));

    const auto again = DeviceConfig::FromXML(output);
    QVERIFY(again.Success());
    QCOMPARE(again.Data().GetUIState(), fullDocumentState());
    const QString second = m_dir.filePath("round-out-2.xml");
    // Saving the reloaded config must give byte-for-byte the same file, so the written form is the
    // same each time for the same values.
    again.Data().SaveXML(second);
    QCOMPARE(ReadFile(second), ReadFile(output));
}

void TestDeviceConfig::saveLayoutZeroDocumentAgain()
{
    QList<int> layout0;
    for (int member = 0; member <= 10; ++member)
        layout0 << member;
    layout0 << 12;
    const QString input = m_dir.filePath("layout0.xml");
    // An older document: the name sits in BluetoothDevice rather than General, and the codec
    // override sets member 7 to "0", after which the load reports speech activation as off.
    QVERIFY(WriteFile(input, Document(Group("BluetoothDevice", "v1.1.0.0", Option("Nickname", "Old Unit")) +
                                      Group("UserSettings", "v1.3.0.0", Option("IntercomVolume", "40")) +
                                      CodecGroup("v2.0.0.0", layout0, {{7, "0"}}))
                                 .toUtf8()));
    VERIFY_SCHEMA_VALID(input);
    const auto config = DeviceConfig::FromXML(input);
    QVERIFY(config.Success());
    QCOMPARE(config.Data().GetUIState().SpeechActivationEnabled, false);

    const QString output = m_dir.filePath("layout0-saved.xml");
    config.Data().SaveXML(output);
    VERIFY_SCHEMA_VALID(output);
    pugi::xml_document written;
    QVERIFY(written.load_file(output.toUtf8().constData()));
    const pugi::xml_node codec = written.select_node("//Menu[@name='AudioCodec']").node();
    QCOMPARE(QString(codec.attribute("version").value()), QString("v2.3.0.0"));
    QCOMPARE(QString(codec.find_child_by_attribute("Option", "name", "Bitrate").text().get()), QString("m1"));
    QCOMPARE(QString(codec.find_child_by_attribute("Option", "name", "NoiseSuppressionMode").text().get()),
             QString("0"));
    QVERIFY(!codec.find_child_by_attribute("Option", "name", "VoiceQuality"));
}

void TestDeviceConfig::saveFailureKeepsEverything_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("profileXml");
    QTest::addColumn<QString>("reason");

    // The folder does not exist, so no earlier content is written and the save must throw; the
    // empty reason matches any message, since every string contains "".
    QTest::newRow("no such folder") << "no-such-folder/settings.xml" << QByteArray("voice") << "";
    // Loads at 400 KB, but each '>' is written as "&gt;": the document would be larger than a load accepts.
    QTest::newRow("too large once escaped") << "escaped.xml" << QByteArray(400000, '>') << "larger than";
}

void TestDeviceConfig::saveFailureKeepsEverything()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, profileXml);
    QFETCH(QString, reason);

    const QString input = m_dir.filePath("save-failure-in.xml");
    QVERIFY(WriteFile(
        input,
        Document(Group("AudioCodec", "v2.3.0.0", RawOption("Profile", QString::fromUtf8(profileXml)))).toUtf8()));
    const auto loaded = DeviceConfig::FromXML(input);
    QVERIFY2(loaded.Success(), qPrintable(loaded.Error()));
    const DeviceConfig &config = loaded.Data();
    const ConfigUIState before = config.GetUIState();

    const QString target = m_dir.filePath(file);
    const QByteArray earlier = "earlier content";
    // Earlier content is only written where the folder exists, so that the file can be checked
    // unchanged after the failed save.
    if (QFileInfo(target).dir().exists())
        QVERIFY(WriteFile(target, earlier));
    bool thrown = false;
    try {
        // SaveXML is expected to throw std::runtime_error here; reaching the line after the try
        // without a throw leaves thrown false and fails the test.
        config.SaveXML(target);
    } catch (const std::runtime_error &error) {
        thrown = true;
        // The settings write reports the message: it names the file and why.
        QVERIFY2(QString::fromUtf8(error.what()).contains(target), error.what());
        QVERIFY2(QString::fromUtf8(error.what()).contains(reason), error.what());
    }
    QVERIFY(thrown);
    // A failed save must leave both the config's values and any existing target file as they were.
    QCOMPARE(config.GetUIState(), before);
    if (QFileInfo(target).dir().exists())
        QCOMPARE(ReadFile(target), earlier);
}

void TestDeviceConfig::readFromUIStopsAtRefusal_data()
{
    // Row one gives an accepted language 2 and a refused muted index 8; row two gives a refused
    // language 5, after which the language keeps the 1 from fullDocumentState.
    QTest::addColumn<int>("refusedLanguage");
    QTest::addColumn<int>("refusedMuted");
    QTest::addColumn<QString>("expectedName");
    QTest::addColumn<int>("expectedLanguage");

    // The volume field never refuses, so the third field that looks at the record is the muted interval.
    QTest::newRow("third field refuses") << 2 << 8 << "Changed" << 2;
    QTest::newRow("second field refuses") << 5 << 0 << "Changed" << 1;
}

void TestDeviceConfig::readFromUIStopsAtRefusal()
{
    QFETCH(int, refusedLanguage);
    QFETCH(int, refusedMuted);
    QFETCH(QString, expectedName);
    QFETCH(int, expectedLanguage);

    const QString file = m_dir.filePath("ui.xml");
    QVERIFY(WriteFile(file, FullDocument().toUtf8()));
    auto read = DeviceConfig::FromXML(file);
    QVERIFY(read.Success());
    DeviceConfig config = read.Data();

    ConfigUIState state = config.GetUIState();
    // The name field comes first and accepts, so "Changed" is applied in both rows before the
    // refusal; fields after the refusing one keep their loaded values even though the record sets
    // them to 0 or true.
    state.Name = QStringLiteral("Changed");
    state.VoicePromptLanguage = refusedLanguage;
    state.MutedNotificationIntervalIndex = refusedMuted;
    state.LowBatteryNotificationIntervalIndex = 0;
    state.AutoPowerOffIntervalIndex = 0;
    state.BTVolumePromptsActive = true;
    state.DeviceType = 0;
    state.SpeechActivationEnabled = true;
    const auto applied = config.ReadFromUI(state);
    QVERIFY(!applied.Success());
    // The error must name the refused value: 8 in the first row and 5 in the second.
    QVERIFY2(applied.Error().contains(QStringLiteral("%1").arg(refusedMuted == 8 ? 8 : refusedLanguage)),
             qPrintable(applied.Error()));

    ConfigUIState expected = fullDocumentState();
    expected.Name = expectedName;
    expected.VoicePromptLanguage = expectedLanguage;
    QCOMPARE(config.GetUIState(), expected);
}

void TestDeviceConfig::copyAndRestore()
{
    const QString file = m_dir.filePath("copy.xml");
    QVERIFY(WriteFile(file, FullDocument().toUtf8()));
    auto read = DeviceConfig::FromXML(file);
    QVERIFY(read.Success());
    DeviceConfig config = read.Data();
    // Copy must give separate field objects, as the pointer check below shows, so changing config
    // leaves backup as it was loaded.
    const DeviceConfig backup = DeviceConfig::Copy(config);

    ConfigUIState changed;
    changed.Name = QStringLiteral("Other");
    changed.VoicePromptLanguage = 2;
    changed.MutedNotificationIntervalIndex = 7;
    changed.AutoPowerOffIntervalIndex = 5;
    changed.LowBatteryNotificationIntervalIndex = 1;
    changed.BTVolumePromptsActive = true;
    changed.DeviceType = 1;
    changed.SpeechActivationEnabled = true;
    QVERIFY(config.ReadFromUI(changed).Success());
    QCOMPARE(config.GetUIState(), changed);
    QCOMPARE(backup.GetUIState(), fullDocumentState());
    for (size_t i = 0; i < config.Fields.size(); ++i)
        QVERIFY(config.Fields.at(i).get() != backup.Fields.at(i).get());

    // FromConfig takes every value back from the copy; saving both configs must give identical
    // files, which also checks values the UI record does not show, such as the volume.
    config.FromConfig(backup);
    QCOMPARE(config.GetUIState(), fullDocumentState());
    const QString restored = m_dir.filePath("restored.xml");
    const QString original = m_dir.filePath("original.xml");
    config.SaveXML(restored);
    read.Data().SaveXML(original);
    QCOMPARE(ReadFile(restored), ReadFile(original));
    VERIFY_SCHEMA_VALID(restored);

    // Restoring from itself keeps every value.
    config.FromConfig(config);
    QCOMPARE(config.GetUIState(), fullDocumentState());
}

// QTEST_GUILESS_MAIN supplies main with a QCoreApplication, and the .moc include is needed because
// the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestDeviceConfig)
#include "tst_device_config.moc"
