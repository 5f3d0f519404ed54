#include "device_config.h"

#include "config/bt_volume_prompts_active_field.h"
#include "config/codec_opus_field.h"
#include "config/enum_fields.h"
#include "config/name_field.h"
#include "config/number_fields.h"
#include "config/settings_document.h"
#include "config/xml_check.h"
#include "utils/file_write.h"

#include <QFile>

#include <algorithm>
#include <stdexcept>

namespace {

const QString LoadFailedText = QStringLiteral("Could not load the settings file ");
const QString FieldReadFailedText = QStringLiteral("Could not read the settings:") + Utils::LineEnd;
const QString PageRefusedText = QStringLiteral("A setting from the page was refused:") + Utils::LineEnd;

// A settings document is a few kilobytes; anything far beyond that is not one and is not parsed.
constexpr qint64 MaxDocumentSize = 1024 * 1024;

// What a load accepts: at most the size limit, and one well-formed UTF-8 XML document without a document type
// declaration (so no entity is ever declared, let alone expanded).
Utils::Result<> checkDocument(QByteArrayView bytes)
{
    if (bytes.size() > MaxDocumentSize)
        return Utils::Result<>::Fail(QStringLiteral("The file is larger than %1 bytes").arg(MaxDocumentSize));
    return XmlCheck::WellFormed(bytes);
}

Utils::Result<> loadDocument(const QString &path, pugi::xml_document &document)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Utils::Result<>::Fail(file.errorString());
    // Reads at most one byte past the limit, so a device file or an endless stream cannot fill the memory, in
    // pieces, so a small file costs a small buffer.
    QByteArray bytes;
    while (bytes.size() <= MaxDocumentSize) {
        const QByteArray piece = file.read(std::min<qint64>(64 * 1024, MaxDocumentSize + 1 - bytes.size()));
        if (file.error() != QFileDevice::NoError)
            return Utils::Result<>::Fail(file.errorString());
        if (piece.isEmpty())
            break;
        bytes += piece;
    }
    const Utils::Result<> checked = checkDocument(bytes);
    if (!checked.Success())
        return checked;

    const pugi::xml_parse_result parsed =
        document.load_buffer(bytes.constData(), size_t(bytes.size()),
                             pugi::parse_default | pugi::parse_ws_pcdata_single, pugi::encoding_utf8);
    if (!parsed)
        return Utils::Result<>::Fail(QString::fromUtf8(parsed.description()) +
                                     QStringLiteral(" at byte %1").arg(qint64(parsed.offset)));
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
    // A raw carriage return would come back as a line feed, so it goes out as a reference. Only texts can hold
    // one here: attribute values are escaped fully.
    writer.bytes.replace("\r", "&#13;");

    // Whatever is written must load again; a document that would be refused (too large once escaped, or holding
    // a character XML cannot carry) is not written at all.
    const Utils::Result<> loadable = checkDocument(writer.bytes);
    if (!loadable.Success())
        throw std::runtime_error(QStringLiteral("Could not write the settings file %1: the document would not load "
                                                "again: %2")
                                     .arg(path, loadable.Error())
                                     .toStdString());

    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered) ||
        !Utils::WriteAll(file, writer.bytes.constData(), writer.bytes.size()))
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
