#include "device_config.h"

#include "config/bt_volume_prompts_active_field.h"
#include "config/codec_opus_field.h"
#include "config/enum_fields.h"
#include "config/name_field.h"
#include "config/number_fields.h"
#include "config/settings_document.h"

#include <QFile>
#include <QStringDecoder>
#include <QXmlStreamReader>

#include <stdexcept>

namespace {

const QString LoadFailedText = QStringLiteral("Could not load the settings file ");
const QString FieldReadFailedText = QStringLiteral("Could not read the settings:") + Utils::LineEnd;
const QString PageRefusedText = QStringLiteral("A setting from the page was refused:") + Utils::LineEnd;

// A settings document is a few kilobytes; anything far beyond that is not one and is not parsed.
constexpr qint64 MaxDocumentSize = 1024 * 1024;

bool isXmlSpace(const char *text)
{
    for (; *text; ++text) {
        if (*text != ' ' && *text != '\t' && *text != '\r' && *text != '\n')
            return false;
    }
    return true;
}

// Loads the file as UTF-8 XML. Document type declarations are refused, so no entity is ever declared, let
// alone expanded.
Utils::Result<> loadDocument(const QString &path, pugi::xml_document &document)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Utils::Result<>::Fail(file.errorString());
    // Reads at most one byte past the limit, so a device file or an endless stream cannot fill the memory.
    const QByteArray bytes = file.read(MaxDocumentSize + 1);
    if (file.error() != QFileDevice::NoError)
        return Utils::Result<>::Fail(file.errorString());
    if (bytes.size() > MaxDocumentSize)
        return Utils::Result<>::Fail(QStringLiteral("The file is larger than %1 bytes").arg(MaxDocumentSize));

    // The device tool writes UTF-8; any other encoding, declared or not, is refused.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = utf8.decode(bytes); // the check runs while the text is made
    if (utf8.hasError())
        return Utils::Result<>::Fail(QStringLiteral("The file is not UTF-8 text"));
    // XML allows no NUL character anywhere, and pugixml would end a text at one.
    if (bytes.contains('\0'))
        return Utils::Result<>::Fail(QStringLiteral("The file holds a NUL character"));

    // Parsed as a fragment so that text beside the document element is kept and can be refused below; pugixml
    // would drop it silently otherwise.
    const pugi::xml_parse_result parsed = document.load_buffer(bytes.constData(), size_t(bytes.size()),
                                                               pugi::parse_default | pugi::parse_doctype |
                                                                   pugi::parse_ws_pcdata_single | pugi::parse_fragment,
                                                               pugi::encoding_utf8);
    if (!parsed)
        return Utils::Result<>::Fail(QString::fromUtf8(parsed.description()) +
                                     QStringLiteral(" at byte %1").arg(qint64(parsed.offset)));
    int elements = 0;
    for (const pugi::xml_node &child : document.children()) {
        switch (child.type()) {
        case pugi::node_doctype:
            return Utils::Result<>::Fail(QStringLiteral("Document type declarations are not allowed"));
        case pugi::node_pcdata:
        case pugi::node_cdata:
            if (!isXmlSpace(child.value()))
                return Utils::Result<>::Fail(QStringLiteral("Text outside the document element"));
            break;
        case pugi::node_element:
            ++elements;
            break;
        default:
            break;
        }
    }
    if (elements == 0)
        return Utils::Result<>::Fail(QStringLiteral("No document element found"));
    if (elements > 1)
        return Utils::Result<>::Fail(QStringLiteral("More than one document element"));

    // pugixml lets some faults pass (an undeclared entity, a bare '&', an attribute given twice, characters XML
    // forbids); the stream reader keeps to the rules, so it decides whether the text is well-formed.
    QXmlStreamReader reader(decoded);
    while (!reader.atEnd())
        reader.readNext();
    if (reader.hasError())
        return Utils::Result<>::Fail(QStringLiteral("%1 at line %2, column %3")
                                         .arg(reader.errorString())
                                         .arg(reader.lineNumber())
                                         .arg(reader.columnNumber()));
    return Utils::Result<>::Ok();
}

} // namespace

const QString DeviceConfig::LoadSeparator = QStringLiteral(": ");

const QStringList DeviceConfig::GroupNames = {
    SettingsDocument::NameGroup,         SettingsDocument::NameFallbackGroup, SettingsDocument::VoicePromptGroup,
    SettingsDocument::UserSettingsGroup, SettingsDocument::HardwareGroup,     SettingsDocument::CodecGroup,
};

DeviceConfig::DeviceConfig()
{
    Fields.push_back(std::make_unique<NameField>());
    Fields.push_back(std::make_unique<VoicePromptLanguageField>());
    Fields.push_back(std::make_unique<VolumePercentField>());
    Fields.push_back(std::make_unique<MutedNotificationIntervalField>());
    Fields.push_back(std::make_unique<LowBatteryNotificationIntervalField>());
    Fields.push_back(std::make_unique<AutoPowerOffIntervalField>());
    Fields.push_back(std::make_unique<BTVolumePromptsActiveField>());
    Fields.push_back(std::make_unique<DeviceTypeField>());
    Fields.push_back(std::make_unique<CodecOpusField>());
}

DeviceConfig::~DeviceConfig() = default;

DeviceConfig::DeviceConfig(const DeviceConfig &other)
{
    FromConfig(other);
}

DeviceConfig &DeviceConfig::operator=(const DeviceConfig &other)
{
    FromConfig(other);
    return *this;
}

DeviceConfig::DeviceConfig(DeviceConfig &&other) noexcept = default;
DeviceConfig &DeviceConfig::operator=(DeviceConfig &&other) noexcept = default;

DeviceConfig DeviceConfig::Copy(const DeviceConfig &other)
{
    DeviceConfig copy;
    copy.FromConfig(other);
    return copy;
}

void DeviceConfig::FromConfig(const DeviceConfig &other)
{
    // Built aside first, so copying a config onto itself leaves it whole.
    std::vector<std::unique_ptr<ConfigField>> fields;
    fields.reserve(other.Fields.size());
    for (const auto &field : other.Fields)
        fields.push_back(field->Copy());
    Fields = std::move(fields);
}

Utils::Result<DeviceConfig> DeviceConfig::FromXML(const QString &path)
{
    using Result = Utils::Result<DeviceConfig>;
    DeviceConfig config;
    pugi::xml_document document;
    const Utils::Result<> loaded = [&path, &document] {
        try {
            return loadDocument(path, document);
        } catch (const std::exception &error) {
            return Utils::Result<>::Fail(QString::fromLocal8Bit(error.what()));
        }
    }();
    if (!loaded.Success())
        return Result::Fail(LoadFailedText + path + DeviceConfig::LoadSeparator + loaded.Error());

    for (const auto &field : config.Fields) {
        const Utils::Result<> read = field->ReadFromXml(document);
        if (!read.Success())
            return Result::Fail(FieldReadFailedText + read.TabbedError());
    }
    return Result::Ok(std::move(config));
}

void DeviceConfig::SaveXML(const QString &path) const
{
    pugi::xml_document document;
    document.load_string(SettingsDocument::Skeleton.toUtf8().constData());
    for (const auto &field : Fields)
        field->WriteToXml(document);

    struct Writer : pugi::xml_writer
    {
        QByteArray bytes;
        void write(const void *data, size_t size) override
        {
            bytes.append(static_cast<const char *>(data), qsizetype(size));
        }
    } writer;
    document.save(writer, "\t", pugi::format_default, pugi::encoding_utf8);

    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(writer.bytes) != writer.bytes.size() ||
        !file.flush())
        throw std::runtime_error(
            QStringLiteral("Could not write the settings file %1: %2").arg(path, file.errorString()).toStdString());
}

Utils::Result<> DeviceConfig::ReadFromUI(const ConfigUIState &state)
{
    for (const auto &field : Fields) {
        const Utils::Result<> read = field->ReadFromUI(state);
        if (!read.Success())
            return Utils::Result<>::Fail(PageRefusedText + read.TabbedError());
    }
    return Utils::Result<>::Ok();
}

ConfigUIState DeviceConfig::GetUIState() const
{
    ConfigUIState state;
    for (const auto &field : Fields)
        field->WriteToUI(state);
    return state;
}
