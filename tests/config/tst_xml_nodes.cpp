/*
 * Tests the XmlPath value type and the two DeviceConfig functions that read and write
 * configuration XML. GetXmlNode finds an element from a group, a version, an optional sub-group
 * and an optional node, each with an index among same-named siblings. AddXmlNode creates whatever
 * containers and siblings are missing and then sets the node's text. Each test builds a document,
 * either the bare skeleton or one made with ConfigTest's string builders, then runs a lookup or an
 * add. It checks either the element found or the exact saved text, which fixes the element kinds
 * (Menu, OptionCategory, Option), the attribute order and the self-closing empty elements.
 */
#include "config/device_config.h"

#include "config_test_util.h"

#include <QTest>

using XmlPath = DeviceConfig::XmlPath;

namespace {

// Builds an XmlPath field by field so that rows can leave out the tail. The defaults give a null
// node and sub-group with index 0, which the tests treat as a path that ends at the group or
// sub-group.
XmlPath path(const QString &group, const QString &version, const QString &node = QString(), qint32 nodeIndex = 0,
             const QString &subGroup = QString(), qint32 subGroupIndex = 0)
{
    XmlPath p;
    p.Group = group;
    p.Version = version;
    p.Node = node;
    p.NodeIndex = nodeIndex;
    p.SubGroup = subGroup;
    p.SubGroupIndex = subGroupIndex;
    return p;
}

// A document holding only the empty root element. Tests that expect a failed add to change nothing
// compare its saved form against "<Config/>".
pugi::xml_document skeleton()
{
    pugi::xml_document document;
    document.load_string("<Config/>");
    return document;
}

} // namespace

class TestXmlNodes : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void copySetVersion();
    void lookupWithoutTarget_data();
    void lookupWithoutTarget();
    void lookupFinds_data();
    void lookupFinds();
    void lookupMissReportsLookupText();
    void groupsAreChildrenOfTheDocumentElement();
    void addCreatesGroupAndNode();
    void addAppendsGroupOfOtherVersion();
    void addFillsUpToNodeIndex();
    void addReplacesExistingNode();
    void addWithoutNodeCreatesOnlyContainers();
    void addFillsUpToSubGroupIndex();
    void addRefusesPathWithoutGroupOrVersion_data();
    void addRefusesPathWithoutGroupOrVersion();
    void addGivesUpOnUnfindablePaths_data();
    void addGivesUpOnUnfindablePaths();
    void duplicateGroupsUseTheFirst();
};

void TestXmlNodes::copySetVersion()
{
    // Every field gets a distinct non-default value, so a copy that dropped or reset any of them
    // would fail one of the comparisons below.
    const XmlPath original = path("G", "v1", "N", 2, "S", 3);
    const XmlPath copy = original.CopySetVersion("v2");
    QCOMPARE(copy.Version, QString("v2"));
    QCOMPARE(copy.Group, QString("G"));
    QCOMPARE(copy.Node, QString("N"));
    QCOMPARE(copy.NodeIndex, 2);
    QCOMPARE(copy.SubGroup, QString("S"));
    QCOMPARE(copy.SubGroupIndex, 3);
    // CopySetVersion is const and returns a new path, so the original keeps its version.
    QCOMPARE(original.Version, QString("v1"));
    // A null version stays null and an empty literal stays non-null, so the copy keeps the
    // difference between the two instead of normalizing it.
    QVERIFY(original.CopySetVersion(QString()).Version.isNull());
    QVERIFY(!original.CopySetVersion(QStringLiteral("")).Version.isNull());
}

void TestXmlNodes::lookupWithoutTarget_data()
{
    QTest::addColumn<XmlPath>("lookup");
    // Each row lacks the group, the version or both, and a lookup needs both before it searches
    // anything.
    QTest::newRow("nothing given") << XmlPath();
    QTest::newRow("group without version") << path("General", QString());
    QTest::newRow("version without group") << path(QString(), "v1.0.0.0");
}

void TestXmlNodes::lookupWithoutTarget()
{
    QFETCH(XmlPath, lookup);
    pugi::xml_document document;
    QVERIFY(ConfigTest::Load(document, ConfigTest::Document(ConfigTest::Group("General", "v1.0.0.0", ""))));
    const auto found = DeviceConfig::GetXmlNode(document, lookup);
    QVERIFY(!found.Success());
    // No lookup was made, so no lookup text is reported.
    QVERIFY(!found.Error().contains("/"));
    // On failure the returned node is empty, which converts to false.
    QVERIFY(!found.Data());
}

void TestXmlNodes::lookupFinds_data()
{
    QTest::addColumn<XmlPath>("lookup");
    QTest::addColumn<QString>("element");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");

    QTest::newRow("group only") << path("UserSettings", "v1.3.0.0") << "Menu"
                                << "UserSettings"
                                << "";
    QTest::newRow("node") << path("UserSettings", "v1.3.0.0", "IntercomVolume") << "Option"
                          << "IntercomVolume"
                          << "73";
    // NodeIndex is zero-based among Options of the same name. Index 1 skips the first
    // IntercomVolume (73) and reaches the second one (74).
    QTest::newRow("second node") << path("UserSettings", "v1.3.0.0", "IntercomVolume", 1) << "Option"
                                 << "IntercomVolume"
                                 << "74";
    QTest::newRow("sub-group") << path("UserSettings", "v1.3.0.0", QString(), 0, "ReminderInterval") << "OptionCategory"
                               << "ReminderInterval"
                               << "";
    // SubGroupIndex 1 picks the second ReminderInterval category, whose MutedReminder holds 240
    // rather than the first category's 120.
    QTest::newRow("node in second sub-group")
        << path("UserSettings", "v1.3.0.0", "MutedReminder", 0, "ReminderInterval", 1) << "Option"
        << "MutedReminder"
        << "240";
}

void TestXmlNodes::lookupFinds()
{
    QFETCH(XmlPath, lookup);
    QFETCH(QString, element);
    QFETCH(QString, name);
    QFETCH(QString, text);
    using namespace ConfigTest;
    pugi::xml_document document;
    // Two same-named Options and two same-named categories make the indexes matter, because a
    // lookup that ignored them would return the first of each.
    QVERIFY(Load(document, Document(Group("UserSettings", "v1.3.0.0",
                                          Option("IntercomVolume", "73") + Option("IntercomVolume", "74") +
                                              Category("ReminderInterval", Option("MutedReminder", "120")) +
                                              Category("ReminderInterval", Option("MutedReminder", "240"))))));
    const auto found = DeviceConfig::GetXmlNode(document, lookup);
    QVERIFY2(found.Success(), qPrintable(found.Error()));
    QCOMPARE(QString::fromUtf8(found.Data().name()), element);
    QCOMPARE(QString::fromUtf8(found.Data().attribute("name").value()), name);
    // Containers carry no text of their own, so the rows for them, which have an empty text, check
    // only the element kind and the name attribute.
    if (!text.isEmpty())
        QCOMPARE(QString::fromUtf8(found.Data().text().get()), text);
}

void TestXmlNodes::lookupMissReportsLookupText()
{
    pugi::xml_document document = skeleton();
    const auto found = DeviceConfig::GetXmlNode(document, path("General", "v1.0.0.0", "Nickname"));
    QVERIFY(!found.Success());
    // Only the end of the error is fixed. It is the XPath the lookup built: the group under any
    // document element, name before version, and a one-based position, so NodeIndex 0 shows as
    // [1].
    QVERIFY2(found.Error().endsWith(" */Menu[@name='General'][@version='v1.0.0.0']/Option[@name='Nickname'][1]"),
             qPrintable(found.Error()));
}

void TestXmlNodes::groupsAreChildrenOfTheDocumentElement()
{
    using namespace ConfigTest;
    pugi::xml_document document;
    // The group is wrapped in an Extra element, one level below the root, where lookups do not
    // search.
    const QString nested = "<Extra>" + Group("General", "v1.0.0.0", Option("Nickname", "nested")) + "</Extra>";
    QVERIFY(Load(document, Document(nested)));
    // Lookups see only direct children of the root, so the nested group is invisible both as a
    // group and as the parent of its node.
    QVERIFY(!DeviceConfig::GetXmlNode(document, path("General", "v1.0.0.0")).Success());
    QVERIFY(!DeviceConfig::GetXmlNode(document, path("General", "v1.0.0.0", "Nickname")).Success());
    // Because the nested group is not found, the add creates a new top-level group after Extra and
    // leaves the nested copy untouched.
    QVERIFY(DeviceConfig::AddXmlNode(document, "top", path("General", "v1.0.0.0", "Nickname")).Success());
    QCOMPARE(Save(document),
             "<Config>" + nested + Group("General", "v1.0.0.0", Option("Nickname", "top")) + "</Config>");
}

void TestXmlNodes::addCreatesGroupAndNode()
{
    pugi::xml_document document = skeleton();
    // Starting from an empty root, a single add creates the Menu and the Option and sets the text.
    const auto added = DeviceConfig::AddXmlNode(document, "Team Lead", path("General", "v1.0.0.0", "Nickname"));
    QVERIFY2(added.Success(), qPrintable(added.Error()));
    QCOMPARE(ConfigTest::Save(document),
             QString("<Config><Menu name=\"General\" version=\"v1.0.0.0\"><Option name=\"Nickname\">Team Lead</Option>"
                     "</Menu></Config>"));
    const pugi::xml_node group = document.document_element().first_child();
    // Checks the order on the tree itself as well: name comes first and version second.
    QCOMPARE(QString(group.first_attribute().name()), QString("name"));
    QCOMPARE(QString(group.first_attribute().next_attribute().name()), QString("version"));
    // What was created is what the lookup finds.
    const auto found = DeviceConfig::GetXmlNode(document, path("General", "v1.0.0.0", "Nickname"));
    QVERIFY(found.Success());
    QCOMPARE(QString(found.Data().text().get()), QString("Team Lead"));
}

void TestXmlNodes::addAppendsGroupOfOtherVersion()
{
    pugi::xml_document document;
    const QString before = ConfigTest::Group("AudioCodec", "v2.0.0.0", ConfigTest::Option("Bitrate", "8000"));
    QVERIFY(ConfigTest::Load(document, ConfigTest::Document(before)));
    QVERIFY(DeviceConfig::AddXmlNode(document, "6000", path("AudioCodec", "v2.3.0.0", "Bitrate")).Success());
    QCOMPARE(
        ConfigTest::Save(document),
        "<Config>" + before +
            "<Menu name=\"AudioCodec\" version=\"v2.3.0.0\"><Option name=\"Bitrate\">6000</Option></Menu></Config>");
}

void TestXmlNodes::addFillsUpToNodeIndex()
{
    pugi::xml_document document;
    QVERIFY(ConfigTest::Load(document, ConfigTest::Document(ConfigTest::Group("General", "v1.0.0.0", ""))));
    // NodeIndex 2 needs three Nickname Options. The two missing ones before it are created empty,
    // and only the last one gets the text.
    QVERIFY(DeviceConfig::AddXmlNode(document, "third", path("General", "v1.0.0.0", "Nickname", 2)).Success());
    QCOMPARE(ConfigTest::Save(document),
             QString("<Config><Menu name=\"General\" version=\"v1.0.0.0\"><Option name=\"Nickname\"/>"
                     "<Option name=\"Nickname\"/><Option name=\"Nickname\">third</Option></Menu></Config>"));
}

void TestXmlNodes::addReplacesExistingNode()
{
    using namespace ConfigTest;
    pugi::xml_document document;
    // Mixed content, a CDATA section and a child element: the whole content goes.
    QVERIFY(Load(document, Document(Group("General", "v1.0.0.0",
                                          "<Option name=\"Nickname\">old<x>inner</x><![CDATA[cd]]></Option>"))));
    // Setting the text removes every child of the existing Option (the old text, the nested
    // element and the CDATA section) and leaves only the new value.
    QVERIFY(DeviceConfig::AddXmlNode(document, "new", path("General", "v1.0.0.0", "Nickname")).Success());
    QCOMPARE(Save(document), QString("<Config><Menu name=\"General\" version=\"v1.0.0.0\"><Option name=\"Nickname\">new"
                                     "</Option></Menu></Config>"));
    // An empty value leaves the Option with no children at all, so it saves as a self-closing
    // element. The element itself stays in place.
    QVERIFY(DeviceConfig::AddXmlNode(document, "", path("General", "v1.0.0.0", "Nickname")).Success());
    QCOMPARE(Save(document), QString("<Config><Menu name=\"General\" version=\"v1.0.0.0\"><Option name=\"Nickname\"/>"
                                     "</Menu></Config>"));
}

void TestXmlNodes::addWithoutNodeCreatesOnlyContainers()
{
    pugi::xml_document document = skeleton();
    // Without a node the value is never used: only the Menu is created.
    QVERIFY(DeviceConfig::AddXmlNode(document, "unused", path("UserSettings", "v1.3.0.0")).Success());
    QCOMPARE(ConfigTest::Save(document),
             QString("<Config><Menu name=\"UserSettings\" version=\"v1.3.0.0\"/></Config>"));
    // A path ending at a sub-group creates the OptionCategory inside the existing Menu, again
    // without any Option.
    QVERIFY(
        DeviceConfig::AddXmlNode(document, "unused", path("UserSettings", "v1.3.0.0", QString(), 0, "ReminderInterval"))
            .Success());
    QCOMPARE(ConfigTest::Save(document), QString("<Config><Menu name=\"UserSettings\" version=\"v1.3.0.0\">"
                                                 "<OptionCategory name=\"ReminderInterval\"/></Menu></Config>"));
}

void TestXmlNodes::addFillsUpToSubGroupIndex()
{
    pugi::xml_document document;
    QVERIFY(ConfigTest::Load(
        document, ConfigTest::Document(ConfigTest::Group(
                      "UserSettings", "v1.3.0.0",
                      ConfigTest::Category("ReminderInterval", ConfigTest::Option("MutedReminder", "20"))))));
    // SubGroupIndex 2 needs three ReminderInterval categories. The existing one keeps its 20, an
    // empty second one fills the gap, and only the third receives the new Option.
    QVERIFY(DeviceConfig::AddXmlNode(document, "60",
                                     path("UserSettings", "v1.3.0.0", "MutedReminder", 0, "ReminderInterval", 2))
                .Success());
    QCOMPARE(
        ConfigTest::Save(document),
        QString("<Config><Menu name=\"UserSettings\" version=\"v1.3.0.0\">"
                "<OptionCategory name=\"ReminderInterval\"><Option name=\"MutedReminder\">20</Option></OptionCategory>"
                "<OptionCategory name=\"ReminderInterval\"/>"
                "<OptionCategory name=\"ReminderInterval\"><Option name=\"MutedReminder\">60</Option></OptionCategory>"
                "</Menu></Config>"));
}

void TestXmlNodes::addRefusesPathWithoutGroupOrVersion_data()
{
    QTest::addColumn<XmlPath>("target");
    // Either missing key makes the add fail with a message and leaves the document as it was,
    // without a partial Menu.
    QTest::newRow("no group") << path(QString(), "v1.0.0.0", "Nickname");
    QTest::newRow("no version") << path("General", QString(), "Nickname");
}

void TestXmlNodes::addRefusesPathWithoutGroupOrVersion()
{
    QFETCH(XmlPath, target);
    pugi::xml_document document = skeleton();
    const auto added = DeviceConfig::AddXmlNode(document, "x", target);
    QVERIFY(!added.Success());
    QVERIFY(!added.Error().isEmpty());
    QCOMPARE(ConfigTest::Save(document), QString("<Config/>"));
}

void TestXmlNodes::addGivesUpOnUnfindablePaths_data()
{
    QTest::addColumn<XmlPath>("target");
    QTest::addColumn<int>("categories");
    QTest::addColumn<int>("options");
    // The last two columns count the OptionCategory and Option elements a failed add may leave
    // behind. A negative index never matches, and a name with a single quote cannot be found by a
    // lookup built with single-quoted names. In each case the add stops once the position it asked
    // for has been created.
    QTest::newRow("negative node index") << path("General", "v1.0.0.0", "Nickname", -1) << 0 << 0;
    QTest::newRow("negative sub-group index")
        << path("UserSettings", "v1.3.0.0", "MutedReminder", 0, "ReminderInterval", -1) << 0 << 0;
    QTest::newRow("quote in node name") << path("General", "v1.0.0.0", "Nick'name") << 0 << 1;
    QTest::newRow("quote in sub-group name")
        << path("UserSettings", "v1.3.0.0", "MutedReminder", 0, "Rem'inder") << 1 << 0;
}

// Such paths name nothing that can be created; the add must end with a failure after at most as many additions as
// the position asks for, rather than add elements forever.
void TestXmlNodes::addGivesUpOnUnfindablePaths()
{
    QFETCH(XmlPath, target);
    QFETCH(int, categories);
    QFETCH(int, options);
    pugi::xml_document document = skeleton();
    const auto added = DeviceConfig::AddXmlNode(document, "x", target);
    QVERIFY(!added.Success());
    QVERIFY(!added.Error().isEmpty());
    // The lookup fails as well, so nothing the add left behind matches the target.
    QVERIFY(!DeviceConfig::GetXmlNode(document, target).Success());
    // Counts over the whole document show how many categories and options the attempt created
    // before it gave up.
    QCOMPARE(int(document.select_nodes("//OptionCategory").size()), categories);
    QCOMPARE(int(document.select_nodes("//Option").size()), options);
}

void TestXmlNodes::duplicateGroupsUseTheFirst()
{
    using namespace ConfigTest;
    pugi::xml_document document;
    QVERIFY(Load(document, Document(Group("General", "v1.0.0.0", Option("Nickname", "first")) +
                                    Group("General", "v1.0.0.0", Option("Nickname", "second")))));
    const auto found = DeviceConfig::GetXmlNode(document, path("General", "v1.0.0.0", "Nickname"));
    // With two equal groups, the lookup returns the node of the first one.
    QCOMPARE(QString(found.Data().text().get()), QString("first"));
    // Both the replacement and the new Extra option go into the first group, and the second group
    // is never touched.
    QVERIFY(DeviceConfig::AddXmlNode(document, "changed", path("General", "v1.0.0.0", "Nickname")).Success());
    QVERIFY(DeviceConfig::AddXmlNode(document, "60", path("General", "v1.0.0.0", "Extra")).Success());
    QCOMPARE(Save(document), "<Config>" +
                                 Group("General", "v1.0.0.0", Option("Nickname", "changed") + Option("Extra", "60")) +
                                 Group("General", "v1.0.0.0", Option("Nickname", "second")) + "</Config>");
}

// Runs the tests under a QCoreApplication, since no GUI is needed.
QTEST_GUILESS_MAIN(TestXmlNodes)
#include "tst_xml_nodes.moc"
