/*
 * Tests the codec field's sixteen members, numbered 1 to 16 here and stored at Members index
 * member − 1. It covers reading them from a document, migrating older codec layouts to the newest,
 * writing them back, and mapping member 7 to and from the UI's speech activation flag. Documents
 * come from the ConfigTest builders; codecGroupOf reads back the first AudioCodec group, and a spy
 * on the logger counts events.
 */
#include "config/codec_opus_field.h"
#include "config/device_config.h"
#include "config/field_read.h"
#include "utils/logger.h"

#include "config_test_util.h"

#include <QTemporaryDir>
#include <QTest>

using namespace ConfigTest;
using Codec = DeviceConfig::CodecOpusField;

namespace {

QList<int> range(int first, int last)
{
    QList<int> numbers;
    for (int n = first; n <= last; ++n)
        numbers << n;
    return numbers;
}

// Values in Members order; a member that was never read stays null.
QStringList values(const Codec &codec)
{
    QStringList texts;
    for (const Codec::XmlMember *member : codec.Members)
        texts << member->Value;
    return texts;
}

// The codec group's option names and texts in document order, and its version.
struct GroupContent
{
    QString version;
    QStringList names;
    QStringList texts;
    int groups = 0;
};

GroupContent codecGroupOf(const pugi::xml_document &document)
{
    GroupContent content;
    for (const pugi::xml_node &group : document.document_element().children("Menu")) {
        if (QString(group.attribute("name").value()) != "AudioCodec")
            continue;
        // The count grows for every AudioCodec group, but names and texts come from the first one
        // only; post-increment means the first sees 0.
        if (content.groups++ > 0)
            continue;
        content.version = group.attribute("version").value();
        for (const pugi::xml_node &option : group.children("Option")) {
            content.names << option.attribute("name").value();
            content.texts << option.text().get();
        }
    }
    return content;
}

} // namespace

class TestCodecOpusField : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void membersAreTheBlocksOwn();
    void newestLayoutReadUnchanged();
    void missingMemberTakesDefault();
    void migration_data();
    void migration();
    void layoutZeroWithMemberElevenPresent();
    void noKnownLayout_data();
    void noKnownLayout();
    void speechActivation_data();
    void speechActivation();
    void copyWritesTheSameAndStaysApart();
};

// Member i + 1 sits at index i; the legacy member 0 has no slot. Setting speech activation off
// writes "0" into member 7.
void TestCodecOpusField::membersAreTheBlocksOwn()
{
    Codec codec;
    QCOMPARE(codec.Members.size(), 16);
    for (int i = 0; i < 16; ++i) {
        QCOMPARE(codec.Members.at(i)->Path.Node, CodecNodes.at(i + 1));
        QCOMPARE(codec.Members.at(i)->DefaultValue, CodecDefaults.at(i + 1));
        QVERIFY(codec.Members.at(i)->Value.isNull());
        QVERIFY(codec.Members.at(i)->Path.Version.isNull());
    }
    ConfigUIState state;
    state.SpeechActivationEnabled = false;
    QVERIFY(codec.ReadFromUI(state).Success());
    QCOMPARE(codec.Members.at(6)->Value, QString("0"));
}

void TestCodecOpusField::newestLayoutReadUnchanged()
{
    pugi::xml_document document;
    // Member 3 is given an empty text and the rest get "m<n>"; reading the newest layout logs
    // nothing and leaves the document as it was.
    QVERIFY(Load(document, Document(CodecGroup("v2.3.0.0", range(1, 16), {{3, ""}}))));
    const QString before = Save(document);
    Codec codec;
    QSignalSpy log(Logger::GetLogger(), &Logger::LogEvent);
    QVERIFY(codec.ReadFromXml(document).Success());
    QCOMPARE(log.size(), 0);
    QCOMPARE(Save(document), before);
    QStringList expected;
    for (int member = 1; member <= 16; ++member)
        expected << (member == 3 ? QString("") : QStringLiteral("m%1").arg(member));
    QCOMPARE(values(codec), expected);
    // An empty option is a value of its own, not a missing one: it goes back empty, not as the default.
    QVERIFY(!codec.Members.at(2)->Value.isNull());
    pugi::xml_document written;
    // An empty root for the field to write its group into.
    written.load_string("<Config/>");
    QVERIFY(codec.WriteToXml(written).Success());
    QCOMPARE(codecGroupOf(written).texts, expected);
}

void TestCodecOpusField::missingMemberTakesDefault()
{
    // Removes PeakBitrate (15) and Fec (4), which then take their defaults "9600" and "1", while
    // member 16 keeps "m16".
    QList<int> members = range(1, 16);
    members.removeOne(15);
    members.removeOne(4);
    pugi::xml_document document;
    QVERIFY(Load(document, Document(CodecGroup("v2.3.0.0", members))));
    Codec codec;
    QSignalSpy log(Logger::GetLogger(), &Logger::LogEvent);
    QVERIFY(codec.ReadFromXml(document).Success());

    QCOMPARE(codec.Members.at(14)->Value, QString("9600"));
    QCOMPARE(codec.Members.at(3)->Value, QString("1"));
    QCOMPARE(codec.Members.at(15)->Value, QString("m16"));
    const QStringList lines = LoggedLines(log);
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines.at(0), FieldRead::HeaderLine);
    QCOMPARE(lines.at(2), FieldRead::FooterLine);
    // One message naming both, in member order, each with its default; the message ends with a line end, which
    // shows as a trailing indent once the message is nested.
    const QString message = lines.at(1);
    // indexOf gives -1 for a missing name, which would pass this order check for Fec, hence the
    // separate check after it.
    QVERIFY2(message.indexOf("'Fec'") < message.indexOf("'PeakBitrate'"), qPrintable(message));
    QVERIFY(message.indexOf("'Fec'") >= 0);
    QVERIFY(message.contains("9600"));
    QVERIFY(message.endsWith(Utils::NestedLineEnd));
}

void TestCodecOpusField::migration_data()
{
    QTest::addColumn<int>("layout");
    QTest::addColumn<QList<int>>("present");
    QTest::addColumn<QList<int>>("added");

    // Layout 0 holds members 0 to 10 and 12, without 11; each row lists what migration must
    // append: 11 and 13 to 16 for layout 0, and fewer for each newer layout.
    QList<int> layout0 = range(0, 10);
    layout0 << 12;
    QTest::newRow("layout 0") << 0 << layout0 << QList<int>{11, 13, 14, 15, 16};
    QTest::newRow("layout 0 without the legacy option") << 0 << layout0.mid(1) << QList<int>{11, 13, 14, 15, 16};
    QTest::newRow("layout 1") << 1 << range(1, 12) << QList<int>{13, 14, 15, 16};
    QTest::newRow("layout 2") << 2 << range(1, 13) << QList<int>{14, 15, 16};
    QTest::newRow("layout 3") << 3 << range(1, 16) << QList<int>{};
}

void TestCodecOpusField::migration()
{
    QFETCH(int, layout);
    QFETCH(QList<int>, present);
    QFETCH(QList<int>, added);

    QTemporaryDir dir;
    const QString deviceFile = dir.filePath("device.xml");
    // Member 7 is "0", so reading it back to the UI must give speech activation off.
    const QString groups = Group("General", "v1.0.0.0", Option("Nickname", "Lead")) +
                           CodecGroup(CodecLayouts.at(layout), present, {{7, "0"}});
    QVERIFY(WriteFile(deviceFile, Document(groups).toUtf8()));
    // The device may send every layout; the shipped schema takes them all.
    VERIFY_SCHEMA_VALID(deviceFile);

    pugi::xml_document document;
    QVERIFY(Load(document, Document(groups)));
    Codec codec;
    QSignalSpy log(Logger::GetLogger(), &Logger::LogEvent);
    QVERIFY(codec.ReadFromXml(document).Success());
    QCOMPARE(log.size(), 0);

    const GroupContent group = codecGroupOf(document);
    QCOMPARE(group.groups, 1);
    // The group is rewritten in place as the newest layout: the legacy option is dropped and the
    // added members follow the present ones, in order.
    QCOMPARE(group.version, QString("v2.3.0.0"));
    QVERIFY(!group.names.contains("VoiceQuality"));
    QStringList expectedNames;
    for (const int member : present) {
        if (member != 0)
            expectedNames << CodecNodes.at(member);
    }
    for (const int member : added)
        expectedNames << CodecNodes.at(member);
    QCOMPARE(group.names, expectedNames);

    for (int member = 1; member <= 16; ++member) {
        // Added members hold their defaults, member 7 holds "0", and every other member its own
        // "m<n>".
        const QString expected = added.contains(member) ? CodecDefaults.at(member)
                                 : member == 7          ? QString("0")
                                                        : QStringLiteral("m%1").arg(member);
        QCOMPARE(codec.Members.at(member - 1)->Value, expected);
    }
    ConfigUIState state;
    codec.WriteToUI(state);
    QCOMPARE(state.SpeechActivationEnabled, false);
}

void TestCodecOpusField::layoutZeroWithMemberElevenPresent()
{
    // Members 0 to 12 with member 11 at "1": after reading it holds "0", its default, and appears
    // once; 13 present minus the legacy one, plus 13 to 16 added, gives 16 names.
    QList<int> present = range(0, 12);
    pugi::xml_document document;
    QVERIFY(Load(document, Document(CodecGroup("v2.0.0.0", present, {{11, "1"}}))));
    Codec codec;
    QVERIFY(codec.ReadFromXml(document).Success());
    QCOMPARE(codec.Members.at(10)->Value, QString("0"));
    const GroupContent group = codecGroupOf(document);
    QCOMPARE(group.names.count("NoiseSuppressionMode"), 1);
    QCOMPARE(group.names.size(), 16);
}

void TestCodecOpusField::noKnownLayout_data()
{
    QTest::addColumn<QString>("groups");
    QTest::newRow("unknown version") << CodecGroup("v9.0.0.0", range(1, 16));
    QTest::newRow("no codec group") << Group("General", "v1.0.0.0", Option("Nickname", "x"));
}

// With an unknown version or no codec group, reading still succeeds but logs three events, changes
// nothing and leaves every value null, and speech activation shows as on.
void TestCodecOpusField::noKnownLayout()
{
    QFETCH(QString, groups);
    pugi::xml_document document;
    QVERIFY(Load(document, Document(groups)));
    const QString before = Save(document);
    Codec codec;
    QSignalSpy log(Logger::GetLogger(), &Logger::LogEvent);
    QVERIFY(codec.ReadFromXml(document).Success());
    QCOMPARE(log.size(), 3);
    QCOMPARE(Save(document), before);
    for (const Codec::XmlMember *member : codec.Members)
        QVERIFY(member->Value.isNull());
    ConfigUIState state;
    codec.WriteToUI(state);
    QCOMPARE(state.SpeechActivationEnabled, true);

    // Written without values, the members carry their defaults, so the upload stays valid.
    pugi::xml_document written;
    written.load_string("<Config/>");
    QVERIFY(codec.WriteToXml(written).Success());
    const GroupContent group = codecGroupOf(written);
    QCOMPARE(group.version, QString("v2.3.0.0"));
    // Each member writes its default, members 1 to 16, under the newest version.
    QCOMPARE(group.texts, CodecDefaults.mid(1));
}

void TestCodecOpusField::speechActivation_data()
{
    QTest::addColumn<QString>("deviceText");
    QTest::addColumn<bool>("shown");
    // Only "0" turns speech activation off; any other text, including a word or an empty one,
    // leaves it on.
    QTest::newRow("1") << "1" << true;
    QTest::newRow("0") << "0" << false;
    QTest::newRow("2") << "2" << true;
    QTest::newRow("word") << "off" << true;
    QTest::newRow("empty") << "" << true;
}

void TestCodecOpusField::speechActivation()
{
    QFETCH(QString, deviceText);
    QFETCH(bool, shown);
    pugi::xml_document document;
    QVERIFY(Load(document, Document(CodecGroup("v2.3.0.0", range(1, 16), {{7, deviceText}}))));
    Codec codec;
    QVERIFY(codec.ReadFromXml(document).Success());
    ConfigUIState state;
    codec.WriteToUI(state);
    QCOMPARE(state.SpeechActivationEnabled, shown);

    // Each UI state is read into the field and written out; option index 6 is member 7, "1" when
    // on and "0" when off.
    for (const bool on : {false, true}) {
        state.SpeechActivationEnabled = on;
        QVERIFY(codec.ReadFromUI(state).Success());
        pugi::xml_document written;
        written.load_string("<Config/>");
        codec.WriteToXml(written);
        QCOMPARE(codecGroupOf(written).texts.at(6), on ? QString("1") : QString("0"));
    }
}

void TestCodecOpusField::copyWritesTheSameAndStaysApart()
{
    pugi::xml_document document;
    QVERIFY(Load(document, Document(CodecGroup("v2.3.0.0", range(1, 16), {{7, "1"}}))));
    Codec codec;
    QVERIFY(codec.ReadFromXml(document).Success());
    // Copy() returns a base ConfigField; the reference dynamic_cast throws std::bad_cast if it is
    // not a codec field.
    const auto copied = codec.Copy();
    auto &copy = dynamic_cast<Codec &>(*copied);

    const auto written = [](const DeviceConfig::ConfigField &field) {
        pugi::xml_document out;
        out.load_string("<Config/>");
        field.WriteToXml(out);
        return Save(out);
    };
    QCOMPARE(written(copy), written(codec));

    ConfigUIState state;
    state.SpeechActivationEnabled = false;
    QVERIFY(copy.ReadFromUI(state).Success());
    QCOMPARE(copy.Members.at(6)->Value, QString("0"));
    QCOMPARE(codec.Members.at(6)->Value, QString("1"));
    // Every member of the copy is a separate object, so changing the copy leaves the original's
    // values alone.
    for (int i = 0; i < 16; ++i)
        QVERIFY(copy.Members.at(i) != codec.Members.at(i));
}

QTEST_GUILESS_MAIN(TestCodecOpusField)
#include "tst_codec_opus_field.moc"
