/*
 * Builds settings documents as strings from nested builders, with Option inside Category inside
 * Group inside Document, where CodecGroup fills the codec options by member number. It also loads
 * and saves those documents with pugixml, reads and writes files, and runs the external xmllint
 * against the schema found relative to the test binary.
 */
#include "config_test_util.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>

namespace ConfigTest {

// Indexed by member number: index 0 is the legacy option, so CodecNodes.at(7) is "Vad" and
// CodecDefaults.at(7) is its default "1".
const QStringList CodecNodes = {
    "VoiceQuality",
    "Bitrate",
    "FrameSize",
    "Profile",
    "Fec",
    "Complexity",
    "ChannelMode",
    "Vad",
    "LossRatio",
    "DtxEnabled",
    "JitterBufferSize",
    "NoiseSuppressionMode",
    "JitterDelay",
    "AutomaticGainControlBoost",
    "EchoCancellation",
    "PeakBitrate",
    "SidetoneLevelInDb",
};
const QStringList CodecDefaults = {
    QString(), "6000", "1920", "voice", "1", "2", "mono", "1", "10", "1", "40", "0", "40", "0", "1", "9600", "-12",
};
// Indexed by layout number 0 to 3, where 3 is the newest.
const QStringList CodecLayouts = {"v2.0.0.0", "v2.1.0.0", "v2.2.0.0", "v2.3.0.0"};

QString Option(const QString &name, const QString &text)
{
    // Only the option text is escaped; Category and Group take already-built markup and insert it
    // unchanged.
    return QStringLiteral("<Option name=\"%1\">%2</Option>").arg(name, text.toHtmlEscaped());
}

QString Category(const QString &name, const QString &inner)
{
    return QStringLiteral("<OptionCategory name=\"%1\">%2</OptionCategory>").arg(name, inner);
}

QString Group(const QString &name, const QString &version, const QString &inner)
{
    // Multi-argument arg() fills %1 to %3 in one pass, so a '%' inside a value is not substituted
    // again.
    return QStringLiteral("<Menu name=\"%1\" version=\"%2\">%3</Menu>").arg(name, version, inner);
}

QString Document(const QString &groups)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Config>%1</Config>\n").arg(groups);
}

QString CodecGroup(const QString &version, const QList<int> &members, const QMap<int, QString> &texts)
{
    QString inner;
    // Members missing from texts get a text of their own, e.g. member 5 gives "m5".
    for (const int member : members)
        inner += Option(CodecNodes.at(member), texts.value(member, QStringLiteral("m%1").arg(member)));
    return Group(QStringLiteral("AudioCodec"), version, inner);
}

QString FullDocument()
{
    // Members 1 to 16 only, so the legacy member 0 is absent, and member 7 is given "0".
    QList<int> allMembers;
    for (int member = 1; member <= 16; ++member)
        allMembers << member;
    return Document(
        Group("General", "v1.0.0.0", Option("Nickname", "Team Lead")) +
        Group("VoicePromptConfig", "v1.2.0.0", Option("Language", "1")) +
        Group("UserSettings", "v1.3.0.0",
              Option("IntercomVolume", "73") +
                  Category("ReminderInterval", Option("MutedReminder", "120") + Option("BatteryLevelReminder", "60")) +
                  Option("AutoPowerOffTime", "3600") + Option("BluetoothVolumePrompt", "0")) +
        Group("HardwareProfile", "v1.4.0.0", Option("HeadsetType", "2")) +
        CodecGroup("v2.3.0.0", allMembers, {{7, "0"}}));
}

bool Load(pugi::xml_document &document, const QString &text)
{
    // As the model loads: a node holding only white space keeps it.
    return bool(document.load_string(text.toUtf8().constData(), pugi::parse_default | pugi::parse_ws_pcdata_single));
}

QString Save(const pugi::xml_document &document)
{
    struct Writer : pugi::xml_writer
    {
        QByteArray bytes;
        void write(const void *data, size_t size) override
        {
            bytes.append(static_cast<const char *>(data), qsizetype(size));
        }
    } writer;
    // Raw output with no declaration, so two saves compare equal as strings only when their trees
    // match.
    document.save(writer, "", pugi::format_raw | pugi::format_no_declaration);
    return QString::fromUtf8(writer.bytes);
}

QByteArray ReadFile(const QString &path)
{
    QFile file(path);
    // An unopenable file gives an empty array, the same as an empty file.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

bool WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // A failure to open or a short write both give false.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QString SchemaPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../resources/settingschema/DeviceConfig.xsd");
}

QString SchemaErrors(const QString &file)
{
    QProcess xmllint;
    xmllint.setProcessChannelMode(QProcess::MergedChannels);
    xmllint.start(QStringLiteral("xmllint"),
                  {QStringLiteral("--noout"), QStringLiteral("--schema"), SchemaPath(), file});
    // A process that fails to start or times out after 60 s still yields a non-null message, so
    // VERIFY_SCHEMA_VALID fails.
    if (!xmllint.waitForFinished(60000))
        return QStringLiteral("xmllint did not run: ") + xmllint.errorString();
    const QString output = QString::fromUtf8(xmllint.readAll());
    if (xmllint.exitStatus() != QProcess::NormalExit || xmllint.exitCode() != 0)
        return output.isEmpty() ? QStringLiteral("xmllint failed") : output;
    return QString();
}

} // namespace ConfigTest
