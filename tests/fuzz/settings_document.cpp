// The settings document as the device link hands it over: a file read with DeviceConfig::FromXML, then every
// field's value, the page record and a save. Whatever loads is well-formed (libxml2 judges, by the rules the reader
// documents: names from the fourth edition's characters, a 1.x version read as 1.0), and a saved document loads again
// with the same page record and the same texts, and saves to the same bytes.
#include "fuzz_support.h"

#include "config/codec_opus_field.h"
#include "config/device_config.h"
#include "config/name_field.h"
#include "config/number_fields.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <libxml/parser.h>

#include <stdexcept>

namespace {

struct Verdict
{
    bool wellFormed = false;
    // Well-formed, and inside what the settings model reads at all: namespaces kept, no document type
    // declaration, XML 1.0 in UTF-8, no NUL, at most 1 MiB.
    bool readable = false;
};

void quiet(void *, const char *, ...) {}

// A reader of XML 1.0 reads a document that declares another 1.x version as 1.0; libxml2 refuses one with
// XML_PARSE_OLD10, so it is shown the version it is read as.
QByteArray asVersion10(const QByteArray &bytes)
{
    // Matched on the bytes as Latin-1, one character a byte, so the match's offsets are byte offsets.
    static const QRegularExpression declaredVersion(
        QStringLiteral(R"(^((?:\xEF\xBB\xBF)?<\?xml[ \t\r\n]+version[ \t\r\n]*=[ \t\r\n]*["'])1\.[0-9]+)"));
    const QRegularExpressionMatch match = declaredVersion.match(QString::fromLatin1(bytes));
    if (!match.hasMatch())
        return bytes;
    return bytes.left(match.capturedLength(1)) + "1.0" + bytes.mid(match.capturedEnd(0));
}

Verdict libxml2Verdict(const QByteArray &input)
{
    static const bool ready = [] {
        xmlInitParser();
        xmlSetGenericErrorFunc(nullptr, quiet);
        return true;
    }();
    Q_UNUSED(ready);
    Verdict verdict;
    const QByteArray bytes = asVersion10(input);
    xmlParserCtxtPtr context = xmlNewParserCtxt();
    // XML_PARSE_OLD10: the fourth edition's name characters, which expat applies.
    const xmlDocPtr document =
        xmlCtxtReadMemory(context, bytes.constData(), int(bytes.size()), nullptr, nullptr,
                          XML_PARSE_NONET | XML_PARSE_HUGE | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_OLD10);
    verdict.wellFormed = document != nullptr && context->wellFormed;
    if (verdict.wellFormed) {
        const QByteArray encoding =
            document->encoding ? QByteArray(reinterpret_cast<const char *>(document->encoding)) : QByteArray("UTF-8");
        verdict.readable = context->nsWellFormed && document->intSubset == nullptr && document->extSubset == nullptr &&
                           encoding.compare("UTF-8", Qt::CaseInsensitive) == 0 && document->version &&
                           QByteArray(reinterpret_cast<const char *>(document->version)) == "1.0" &&
                           bytes.size() <= 1024 * 1024 && !bytes.contains("<!DOCTYPE") &&
                           // libxml2 takes a NUL after the document element for the end of the input.
                           !bytes.contains('\0');
    }
    if (document)
        xmlFreeDoc(document);
    xmlFreeParserCtxt(context);
    return verdict;
}

// Every text the config holds, in field order; a codec option without a value counts as its default, which is
// what a save writes for it.
QStringList fieldTexts(const DeviceConfig &config)
{
    QStringList result;
    result << dynamic_cast<const DeviceConfig::NameField &>(*config.Fields.at(0)).Value;
    result << QString::number(dynamic_cast<const DeviceConfig::VolumePercentField &>(*config.Fields.at(2)).Value);
    for (const auto *member : dynamic_cast<const DeviceConfig::CodecOpusField &>(*config.Fields.at(8)).Members)
        result << (member->Value.isNull() ? member->DefaultValue : member->Value);
    return result;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        FuzzSupport::Violated("a saved file can be read", path);
    return file.readAll();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString input = FuzzSupport::WriteInputFile(bytes, QStringLiteral("settings.xml"));
    const auto loaded = DeviceConfig::FromXML(input);
    const Verdict verdict = libxml2Verdict(bytes);
    if (!loaded.Success()) {
        // Refusing a document that the model could read would lose a headset's settings.
        FUZZ_CHECK(!verdict.readable, loaded.Error());
        return 0;
    }
    FUZZ_CHECK(verdict.wellFormed, QString::fromUtf8(bytes.left(2000)));

    const DeviceConfig &config = loaded.Data();
    const ConfigUIState state = config.GetUIState();
    const QStringList held = fieldTexts(config);

    const QString saved = input + QStringLiteral(".saved");
    try {
        config.SaveXML(saved);
    } catch (const std::runtime_error &error) {
        // Escaping can only make a document that loaded too large; nothing else may keep it from being written.
        FUZZ_CHECK(QString::fromUtf8(error.what()).contains(QStringLiteral("larger than")), error.what());
        return 0;
    }
    const QByteArray first = readFile(saved);
    FUZZ_CHECK(libxml2Verdict(first).readable, QString::fromUtf8(first.left(2000)));

    const auto again = DeviceConfig::FromXML(saved);
    FUZZ_CHECK(again.Success(), again.Error());
    FUZZ_CHECK(again.Data().GetUIState() == state, QStringLiteral("page record changed"));
    const QStringList heldAgain = fieldTexts(again.Data());
    FUZZ_CHECK(heldAgain == held, QStringLiteral("[%1] became [%2]").arg(held.join('|'), heldAgain.join('|')));

    again.Data().SaveXML(saved);
    FUZZ_CHECK(readFile(saved) == first, QStringLiteral("a second save wrote other bytes"));
    return 0;
}
