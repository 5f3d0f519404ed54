/*
 * Checks the PList property-list reader: each document is parsed by XmlDocument::Read and handed
 * to PList::Load through the load helper, then the resulting tree is inspected. Every dictionary
 * nested below the root holds a link back to the dictionary that owns it, stored under
 * PList::ParentKey. A top-level array is kept under PList::ChildListKey, and dictAt and parentOf
 * walk these links. The data-driven slots list documents that must load and documents that must be
 * refused. The other slots check value conversion, which top-level child is taken, the order of
 * searchIORegistry's walk and the upward lookup of findParentByContent.
 */
#include "plist.h"
#include "usb_listing_format.h"
#include "xml_document.h"

#include <QTest>

#include <cmath>

namespace {

// Wraps a body in the XML declaration and the plist root; the declaration plus the opening tag
// come to exactly 60 bytes, which the "cut short" row relies on.
QByteArray plistDocument(const QByteArray &body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + body + "</plist>";
}

// Returns early with the read error when the XML read fails, so Load only ever sees a parsed
// document; either failure comes back as a failed Result carrying its text.
Utils::Result<> load(PList &plist, const QByteArray &xml)
{
    const auto document = XmlDocument::Read(xml);
    if (!document.Success())
        return Utils::Result<>::Fail(document.Error());
    return plist.Load(document.Data());
}

// Null when the key is missing or its value is not a dictionary, so callers can QVERIFY the
// pointer before following it.
const PList *dictAt(const PList &plist, const QString &key)
{
    const PList::Value *value = plist.Get(key);
    return value ? value->Dict() : nullptr;
}

// The parent link is an ordinary entry holding a PList::Parent alternative; this gives null for a
// dictionary without one, as the root is.
const PList *parentOf(const PList &plist)
{
    const PList::Value *value = plist.Get(PList::ParentKey);
    const auto *parent = value ? std::get_if<PList::Parent>(&value->Data) : nullptr;
    return parent ? parent->Target : nullptr;
}

// Gives "?" for an entry with no name or a non-text name, so a wrong match still shows up in the
// compared list instead of dropping out.
QStringList entryNames(const std::vector<const PList *> &entries)
{
    QStringList names;
    for (const PList *entry : entries) {
        const PList::Value *name = entry->Get(QStringLiteral("name"));
        names.append(name && name->String() ? *name->String() : QStringLiteral("?"));
    }
    return names;
}

// Example: depth 2 with "<a>", "</a>" and inner "x" gives "<a><a>x</a></a>".
QByteArray nested(int depth, const QByteArray &open, const QByteArray &close, const QByteArray &inner)
{
    return open.repeated(depth) + inner + close.repeated(depth);
}

} // namespace

class TestPList : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void reading_data();
    void reading();
    void topLevelDictionary();
    void values();
    void topLevelArray();
    void firstMatchingChildIsTaken();
    void search_data();
    void search();
    void findParentByContent();
};

// Each row pairs a document with whether it must load; the refused rows cover malformed XML,
// rejected shapes, unsupported elements, numbers out of range, entity declarations and excessive
// depth.
void TestPList::reading_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<bool>("readable");

    QTest::newRow("empty plist") << plistDocument("") << true;
    QTest::newRow("empty dict") << plistDocument("<dict/>") << true;
    QTest::newRow("plain document type skipped")
        << QByteArray("<?xml version=\"1.0\"?>\n<!DOCTYPE plist SYSTEM \"plist.dtd\">\n"
                      "<plist><dict><key>a</key><string>b</string></dict></plist>")
        << true;
    QTest::newRow("comments and instructions ignored")
        << plistDocument("<!-- c --><dict><?pi x?><key>a</key><!-- c --><true/></dict>") << true;
    QTest::newRow("nesting well inside the bound")
        << plistDocument(nested(40, "<array>", "</array>", "<dict><key>a</key><string>b</string></dict>")) << true;

    QTest::newRow("not XML") << QByteArray("no markup here") << false;
    QTest::newRow("empty output") << QByteArray() << false;
    // The 60-byte cut keeps only the declaration and the opening plist tag, so the root is never
    // closed and the body is gone.
    QTest::newRow("cut short") << plistDocument("<dict><key>a</key>").left(60) << false;
    QTest::newRow("trailing element") << plistDocument("<dict/>") + "<plist/>" << false;
    QTest::newRow("root is not plist") << QByteArray("<dict><key>a</key><string>b</string></dict>") << false;
    // A dictionary takes key and value in pairs; the third child leaves key c without a value, and
    // the next row shows the same holds deep inside.
    QTest::newRow("odd children") << plistDocument("<dict><key>a</key><string>b</string><key>c</key></dict>") << false;
    QTest::newRow("odd children deep inside")
        << plistDocument("<array><dict><key>a</key><dict><key>b</key></dict></dict></array>") << false;
    // Date and data elements are refused, whether they sit in a dictionary or in an array.
    QTest::newRow("date") << plistDocument("<dict><key>a</key><date>2024-01-01T00:00:00Z</date></dict>") << false;
    QTest::newRow("data in an array") << plistDocument("<array><string>a</string><data>AAEC</data></array>") << false;
    QTest::newRow("unknown element") << plistDocument("<dict><key>a</key><number>1</number></dict>") << false;
    QTest::newRow("integer with letters") << plistDocument("<dict><key>a</key><integer>12a</integer></dict>") << false;
    // 9223372036854775808 is 2^63, one past the largest qint64.
    QTest::newRow("integer beyond 64 bits")
        << plistDocument("<dict><key>a</key><integer>9223372036854775808</integer></dict>") << false;
    QTest::newRow("integer written as real")
        << plistDocument("<dict><key>a</key><integer>1.5</integer></dict>") << false;
    QTest::newRow("empty integer") << plistDocument("<dict><key>a</key><integer/></dict>") << false;
    QTest::newRow("real with letters") << plistDocument("<dict><key>a</key><real>1.5x</real></dict>") << false;
    // 1e39 is above the largest float, about 3.4e38, so it is refused even though a double could
    // hold it.
    QTest::newRow("real beyond single precision")
        << plistDocument("<dict><key>a</key><real>1e39</real></dict>") << false;
    QTest::newRow("entity declared in the document type")
        << QByteArray("<?xml version=\"1.0\"?>\n<!DOCTYPE plist [<!ENTITY port \"/dev/ttyACM0\">]>\n"
                      "<plist><dict><key>a</key><string>&port;</string></dict></plist>")
        << false;
    // Each level repeats the one before ten times, so c would stand for 1000 characters; the test
    // requires that the document is refused.
    QTest::newRow("nested entity expansion")
        << QByteArray("<?xml version=\"1.0\"?>\n<!DOCTYPE plist [<!ENTITY a \"aaaaaaaaaa\">"
                      "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]>\n"
                      "<plist><dict><key>a</key><string>&c;</string></dict></plist>")
        << false;
    // An entity naming an outside file must fail the load.
    QTest::newRow("external entity")
        << QByteArray("<?xml version=\"1.0\"?>\n<!DOCTYPE plist [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>\n"
                      "<plist><dict><key>a</key><string>&x;</string></dict></plist>")
        << false;
    QTest::newRow("undeclared entity") << plistDocument("<dict><key>a</key><string>&port;</string></dict>") << false;
    // A key that the document spells like a reserved internal key must be refused, leaving those
    // keys to the links that Load adds itself.
    QTest::newRow("reserved key spelled in the document")
        << plistDocument("<dict><key>&#1;parent</key><string>x</string></dict>") << false;
    // 5000 nested dictionaries are refused while 40 nested arrays load, so the depth bound lies
    // between the two.
    QTest::newRow("nesting beyond the bound")
        << plistDocument(nested(5000, "<dict><key>a</key>", "</dict>", "<true/>")) << false;
}

// Also requires the error text to be empty exactly when loading succeeds, so every failure carries
// a message.
void TestPList::reading()
{
    QFETCH(QByteArray, xml);
    QFETCH(bool, readable);
    PList plist;
    const auto result = load(plist, xml);
    QCOMPARE(result.Success(), readable);
    QCOMPARE(result.Error().isEmpty(), readable);
}

// Children link back to their owner, the root gets no parent link, and a parent link counts toward
// Size.
void TestPList::topLevelDictionary()
{
    PList root;
    const auto result = load(root, plistDocument("<dict>"
                                                 "<key>name</key><string>root</string>"
                                                 "<key>child</key><dict><key>grandchild</key><dict/></dict>"
                                                 "<key>list</key><array><dict/><array><dict/></array></array>"
                                                 "</dict>"));
    QVERIFY2(result.Success(), qPrintable(result.Error()));
    // Three entries: name, child and list.
    QCOMPARE(root.Size(), 3);
    QVERIFY(!root.Contains(PList::ParentKey));
    QVERIFY(!root.Contains(PList::ChildListKey));

    const PList *child = dictAt(root, QStringLiteral("child"));
    QVERIFY(child);
    QCOMPARE(parentOf(*child), &root);
    const PList *grandchild = dictAt(*child, QStringLiteral("grandchild"));
    QVERIFY(grandchild);
    QCOMPARE(parentOf(*grandchild), child);
    // The grandchild is an empty dictionary, so its single entry is its parent link.
    QCOMPARE(grandchild->Size(), 1);

    // Dictionaries in arrays, nested ones included, belong to the dictionary that holds the array.
    const PList::Array *list = root.Get(QStringLiteral("list"))->List();
    QVERIFY(list);
    QCOMPARE(list->size(), 2u);
    QCOMPARE(parentOf(*(*list)[0].Dict()), &root);
    QCOMPARE(parentOf(*(*list)[1].List()->at(0).Dict()), &root);
}

// Text is taken as written, with entities and CDATA resolved and surrounding spaces kept; text
// inside child elements is joined in; integers may carry surrounding spaces; a repeated key keeps
// the later value.
void TestPList::values()
{
    PList root;
    const auto result = load(root, plistDocument("<dict>"
                                                 "<key>yes</key><true/>"
                                                 "<key>no</key><false/>"
                                                 "<key>text</key><string> a &amp; <![CDATA[<b>]]> </string>"
                                                 "<key>mixed</key><string>x<i>y</i>z</string>"
                                                 "<key>empty</key><string/>"
                                                 "<key>max</key><integer>9223372036854775807</integer>"
                                                 "<key>min</key><integer> -9223372036854775808 </integer>"
                                                 "<key>real</key><real>0.1</real>"
                                                 "<key>repeated</key><string>first</string>"
                                                 "<key>repeated</key><integer>2</integer>"
                                                 "<name>any element gives a key</name><true/>"
                                                 "<key><k>com</k>posed</key><true/>"
                                                 "</dict>"));
    QVERIFY2(result.Success(), qPrintable(result.Error()));
    QCOMPARE(std::get<bool>(root.Get(QStringLiteral("yes"))->Data), true);
    QCOMPARE(std::get<bool>(root.Get(QStringLiteral("no"))->Data), false);
    QCOMPARE(*root.Get(QStringLiteral("text"))->String(), QStringLiteral(" a & <b> "));
    QCOMPARE(*root.Get(QStringLiteral("mixed"))->String(), QStringLiteral("xyz"));
    QVERIFY(root.Get(QStringLiteral("empty"))->String()->isEmpty());
    QCOMPARE(std::get<qint64>(root.Get(QStringLiteral("max"))->Data), std::numeric_limits<qint64>::max());
    QCOMPARE(std::get<qint64>(root.Get(QStringLiteral("min"))->Data), std::numeric_limits<qint64>::min());
    // Single precision: the nearest float to 0.1, not the nearest double.
    const auto *real = std::get_if<float>(&root.Get(QStringLiteral("real"))->Data);
    QVERIFY(real);
    QCOMPARE(*real, 0.1f);
    QVERIFY(static_cast<double>(*real) != 0.1);
    // The second "repeated" replaces the first, so the value is the integer 2 and the key counts
    // once.
    QCOMPARE(std::get<qint64>(root.Get(QStringLiteral("repeated"))->Data), 2);
    // The key element's name is not checked, and a key's text is joined from its children the same
    // way as a string's.
    QVERIFY(root.Contains(QStringLiteral("any element gives a key")));
    QVERIFY(root.Contains(QStringLiteral("composed")));
    // Eleven: twelve key-value pairs with "repeated" counted once, and no parent link on the root.
    QCOMPARE(root.Size(), 11);
}

// A top-level array lands under ChildListKey with every item kept, non-dictionaries included, and
// each dictionary in it links to the root.
void TestPList::topLevelArray()
{
    PList root;
    const auto result = load(root, plistDocument("<array><dict><key>name</key><string>a</string></dict>"
                                                 "<string>not a dictionary</string><dict/></array>"));
    QVERIFY2(result.Success(), qPrintable(result.Error()));
    QCOMPARE(root.Size(), 1);
    const PList::Array *list = root.Get(PList::ChildListKey)->List();
    QVERIFY(list);
    QCOMPARE(list->size(), 3u);
    QCOMPARE(parentOf(*(*list)[0].Dict()), &root);
    QCOMPARE(*(*list)[1].String(), QStringLiteral("not a dictionary"));
    QCOMPARE(parentOf(*(*list)[2].Dict()), &root);

    // Loading again starts from an empty dictionary.
    QVERIFY(load(root, plistDocument("<dict/>")).Success());
    QCOMPARE(root.Size(), 0);
}

// Settles which plist child fills the root: a dictionary is taken over an earlier array, only the
// first dictionary is read, and without any dictionary the first array is used.
void TestPList::firstMatchingChildIsTaken()
{
    PList root;
    QVERIFY(load(root, plistDocument("<array><dict/></array><dict><key>first</key><true/></dict><dict><key>second</key>"
                                     "<true/></dict>"))
                .Success());
    QVERIFY(root.Contains(QStringLiteral("first")));
    QVERIFY(!root.Contains(QStringLiteral("second")));
    QVERIFY(!root.Contains(PList::ChildListKey));

    QVERIFY(load(root, plistDocument("<string>x</string><array><dict/></array><array/>")).Success());
    // The first array, holding one dictionary, is taken; the leading string is skipped and the
    // empty array after it is ignored.
    QCOMPARE(root.Get(PList::ChildListKey)->List()->size(), 1u);

    // Neither a dict nor an array: the dictionary stays empty.
    QVERIFY(load(root, plistDocument("<string>x</string>")).Success());
    QCOMPARE(root.Size(), 0);
}

// Rows give the names, in order, that searchIORegistry reports for kind equal to "port"; entry
// builds a named dictionary with an optional kind and an optional entry nested under
// UsbListing::NestedEntryKey.
void TestPList::search_data()
{
    const QByteArray nest = UsbListing::NestedEntryKey;
    const auto entry = [&](const QByteArray &name, const QByteArray &kind, const QByteArray &inner = {}) {
        QByteArray dict = "<dict><key>name</key><string>" + name + "</string>";
        // isNull rather than isEmpty: passing {} leaves the kind out, so such an entry has no kind
        // key at all.
        if (!kind.isNull())
            dict += "<key>kind</key>" + kind;
        if (!inner.isEmpty())
            dict += "<key>" + nest + "</key>" + inner;
        return dict + "</dict>";
    };
    const QByteArray port = "<string>port</string>";
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QStringList>("found");

    // Depth-first: each dictionary is tested before what it nests, so a precedes c, and b's
    // non-matching kind does not stop the walk below it.
    QTest::newRow("top-level dictionary tested itself, before the entries below it")
        << plistDocument(entry("a", port, entry("b", "<string>other</string>", entry("c", port))))
        << QStringList{"a", "c"};
    QTest::newRow("top-level array in order")
        << plistDocument("<array>" + entry("a", port) + entry("b", {}, entry("c", port)) + entry("d", port) +
                         "</array>")
        << QStringList{"a", "c", "d"};
    // Only dictionaries placed directly in the root's list are visited; x inside an inner array is
    // never reached.
    QTest::newRow("non-dictionaries in the root's list skipped")
        << plistDocument("<array><string>port</string>" + entry("a", port) + "<array>" + entry("x", port) +
                         "</array><true/>" + entry("b", port) + "</array>")
        << QStringList{"a", "b"};
    // Below the root, only a dictionary under the nested-entry key is followed, not a list there.
    QTest::newRow("a list under the nested-entry key is not followed")
        << plistDocument(entry("a", port, "<array>" + entry("b", port) + "</array>")) << QStringList{"a"};
    QTest::newRow("other keys are not followed")
        << plistDocument("<dict><key>name</key><string>a</string><key>other</key>" + entry("b", port) + "</dict>")
        << QStringList{};
    // A kind that is a bool, an array or a dictionary never matches, even when it holds the text
    // "port".
    QTest::newRow("values that are not texts never match")
        << plistDocument("<array>" + entry("a", "<true/>") + entry("b", "<array><string>port</string></array>") +
                         entry("c", "<dict><key>port</key><string>port</string></dict>") + "</array>")
        << QStringList{};
    // The comparison is case- and whitespace-sensitive, so only c matches.
    QTest::newRow("exact comparison") << plistDocument("<array>" + entry("a", "<string>Port</string>") +
                                                       entry("b", "<string> port</string>") + entry("c", port) +
                                                       "</array>")
                                      << QStringList{"c"};
    QTest::newRow("empty") << plistDocument("") << QStringList{};
}

// Runs the search twice to show that results are appended to the vector, not replacing it.
void TestPList::search()
{
    QFETCH(QByteArray, xml);
    QFETCH(QStringList, found);
    PList root;
    const auto result = load(root, xml);
    QVERIFY2(result.Success(), qPrintable(result.Error()));
    std::vector<const PList *> results;
    root.searchIORegistry(results, QStringLiteral("kind"), QStringLiteral("port"));
    QCOMPARE(entryNames(results), found);

    // Appends to what the list holds already.
    root.searchIORegistry(results, QStringLiteral("kind"), QStringLiteral("port"));
    QCOMPARE(entryNames(results), found + found);
}

// Builds root, a device in root's list, an interface nested in the device and a port nested in the
// interface; the lookup starts at the dictionary itself and climbs parent links, returning the
// first one whose key holds the given text.
void TestPList::findParentByContent()
{
    PList root;
    const QByteArray nest = UsbListing::NestedEntryKey;
    QVERIFY(load(root, plistDocument("<dict><key>product</key><string>top</string><key>list</key><array>"
                                     "<dict><key>product</key><string>device</string><key>" +
                                     nest + "</key><dict><key>interface</key><integer>1</integer><key>" + nest +
                                     "</key><dict><key>product</key><integer>7</integer></dict></dict></dict>"
                                     "</array></dict>"))
                .Success());
    const PList *device = root.Get(QStringLiteral("list"))->List()->at(0).Dict();
    const PList *interface = dictAt(*device, QString::fromLatin1(UsbListing::NestedEntryKey));
    const PList *port = dictAt(*interface, QString::fromLatin1(UsbListing::NestedEntryKey));
    QVERIFY(port);

    const QString product = QStringLiteral("product");
    QCOMPARE(port->findParentByContent(product, QStringLiteral("device")), device);
    // The device sits in an array, so its parent link goes to root, and the climb from the port
    // reaches root.
    QCOMPARE(port->findParentByContent(product, QStringLiteral("top")), &root);
    QCOMPARE(device->findParentByContent(product, QStringLiteral("device")), device);
    // The interface's own value is the integer 1, which does not match the text "1".
    QCOMPARE(interface->findParentByContent(QStringLiteral("interface"), QStringLiteral("1")), nullptr);
    QCOMPARE(port->findParentByContent(product, QStringLiteral("7")), nullptr);
    QCOMPARE(port->findParentByContent(product, QStringLiteral("Device")), nullptr);
    // The climb only goes upward, so the root does not find the device below it.
    QCOMPARE(root.findParentByContent(product, QStringLiteral("device")), nullptr);
}

// Runs the test object without a GUI application.
QTEST_GUILESS_MAIN(TestPList)
#include "tst_plist.moc"
