/*
 * Reads, writes and checks the four numeric settings of the user-settings group: volume, the muted
 * and low-battery reminder intervals, and auto power off. Every read goes through readNumber,
 * which takes the node text, parses it unsigned and applies a range test. The three interval
 * fields then snap the number to their AllowedValues list. applyRead logs a failure and stores the
 * field's fallback, so ReadFromXml always succeeds. The page exchanges intervals as positions in
 * AllowedValues rather than seconds, and volume is not exchanged with the page at all.
 */
#include "number_fields.h"

#include "config/field_read.h"
#include "config/settings_document.h"
#include "utils/version.h"

namespace {

// Message texts of one field; an empty entry belongs to a step that field never reaches, such as
// the range test of auto power off or the page read of volume.
struct NumberTexts
{
    QString missing;
    QString notANumber;
    QString outOfRange;
    QString pageRefused;
};

const NumberTexts VolumeTexts = {
    QStringLiteral("Volume not found:") + Utils::LineEnd,
    QStringLiteral("Volume is not a number: "),
    QStringLiteral("Volume above 100 percent: "),
    QString(),
};

const NumberTexts MutedTexts = {
    QStringLiteral("Muted notification interval not found:") + Utils::LineEnd,
    QStringLiteral("Muted notification interval is not a number: "),
    QStringLiteral("Muted notification interval out of range: "),
    QStringLiteral("Muted notification interval position %1 from the page is not in the list"),
};

const NumberTexts LowBatteryTexts = {
    QStringLiteral("Low-battery notification interval not found:") + Utils::LineEnd,
    QStringLiteral("Low-battery notification interval is not a number: "),
    QStringLiteral("Low-battery notification interval out of range: "),
    QStringLiteral("Low-battery notification interval position %1 from the page is not in the list"),
};

const NumberTexts AutoPowerOffTexts = {
    QStringLiteral("Auto power off interval not found:") + Utils::LineEnd,
    QStringLiteral("Auto power off interval is not a number: "),
    QString(),
    QStringLiteral("Auto power off interval position %1 from the page is not in the list"),
};

// Volume and auto power off lie directly under the group node, while the two reminders pass the
// reminder sub-group. The default sub-group is a null string, the absent case of XmlPath.
DeviceConfig::XmlPath userSettingsPath(const QString &node, const QString &subGroup = QString())
{
    DeviceConfig::XmlPath path;
    path.Group = SettingsDocument::UserSettingsGroup;
    path.Version = SettingsDocument::UserSettingsGroupVersion;
    path.Node = node;
    path.SubGroup = subGroup;
    return path;
}

// The node's number, refused when it fails the range test.
template <typename InRange>
Utils::Result<quint32> readNumber(const pugi::xml_document &document, const DeviceConfig::XmlPath &path,
                                  const NumberTexts &texts, InRange inRange)
{
    const auto text = FieldRead::NodeText(document, path);
    if (!text.Success())
        return Utils::Result<quint32>::Fail(texts.missing + text.TabbedError());
    const auto number = FieldRead::ParseUnsigned32(text.Data());
    if (!number)
        return Utils::Result<quint32>::Fail(texts.notANumber + text.Data());
    // The range test sees the parsed number, while the messages quote the original text with its
    // white space and sign.
    if (!inRange(*number))
        return Utils::Result<quint32>::Fail(texts.outOfRange + text.Data());
    return Utils::Result<quint32>::Ok(*number);
}

// Zero means off and stays; other values must lie in 20..300 and snap to the nearest list entry.
Utils::Result<quint32> readReminderInterval(const pugi::xml_document &document, const DeviceConfig::XmlPath &path,
                                            const NumberTexts &texts, const QList<quint32> &allowed)
{
    // Zero needs its own test because it lies below 20, and since 0 is a list entry it snaps to
    // itself. For example, 130 passes and snaps to 120, while 10 or 301 fail and leave the
    // fallback.
    const auto read = readNumber(document, path, texts,
                                 [](quint32 number) { return number == 0 || (number >= 20 && number <= 300); });
    // A failed read is handed on unchanged, so its message keeps the field's own prefix.
    if (!read.Success())
        return read;
    return Utils::Result<quint32>::Ok(Utils::FindClosestElement(allowed, read.Data()));
}

Utils::Result<> takePosition(qint32 position, const QList<quint32> &allowed, quint32 &target, const NumberTexts &texts)
{
    // The page sends a position in the list, so with the eight reminder entries positions 0 to 7
    // are taken; for example, position 4 stores 120.
    if (position < 0 || position >= allowed.size())
        return Utils::Result<>::Fail(texts.pageRefused.arg(position));
    target = allowed.at(position);
    return Utils::Result<>::Ok();
}

void applyRead(const Utils::Result<quint32> &read, quint32 &value, quint32 fallback)
{
    if (read.Success()) {
        value = read.Data();
    } else {
        FieldRead::LogFailure(read);
        value = fallback;
    }
}

} // namespace

// Both reminder lists are equal, and the bounds 20 and 300 in readReminderInterval match their
// smallest non-zero and largest entries.
const QList<quint32> DeviceConfig::MutedNotificationIntervalField::AllowedValues = {0, 20, 40, 60, 120, 180, 240, 300};
const QList<quint32> DeviceConfig::LowBatteryNotificationIntervalField::AllowedValues = {0,   20,  40,  60,
                                                                                         120, 180, 240, 300};
// Auto power off has no range test, so a document value above 21600 still snaps to 21600.
const QList<quint32> DeviceConfig::AutoPowerOffIntervalField::AllowedValues = {0, 300, 900, 3600, 7200, 21600};

// Volume sits directly in the user-settings group, with no sub-group.
DeviceConfig::VolumePercentField::VolumePercentField() : Path(userSettingsPath(SettingsDocument::VolumeNode)) {}

std::unique_ptr<DeviceConfig::ConfigField> DeviceConfig::VolumePercentField::Copy() const
{
    auto copy = std::make_unique<VolumePercentField>();
    copy->Value = Value;
    return copy;
}

Utils::Result<quint32> DeviceConfig::VolumePercentField::_readFromXml(const pugi::xml_document &document) const
{
    // MaxValue is the only bound; an unsigned number cannot be negative, so anything from 0 to
    // MaxValue is kept as is, without snapping.
    return readNumber(document, Path, VolumeTexts, [](quint32 number) { return number <= MaxValue; });
}

Utils::Result<> DeviceConfig::VolumePercentField::ReadFromXml(pugi::xml_document &document)
{
    applyRead(_readFromXml(document), Value, FallbackValue);
    return Utils::Result<>::Ok();
}

Utils::Result<> DeviceConfig::VolumePercentField::WriteToXml(pugi::xml_document &document) const
{
    // QString::number writes plain decimal digits, which ParseUnsigned32 reads back unchanged.
    return AddXmlNode(document, QString::number(Value), Path);
}

// Volume ignores the page record, so the value read from the document survives a round trip
// through the page.
Utils::Result<> DeviceConfig::VolumePercentField::ReadFromUI(const ConfigUIState &)
{
    return Utils::Result<>::Ok();
}

void DeviceConfig::VolumePercentField::WriteToUI(ConfigUIState &) const {}

DeviceConfig::MutedNotificationIntervalField::MutedNotificationIntervalField()
    : Path(userSettingsPath(SettingsDocument::MutedReminderNode, SettingsDocument::ReminderSubGroup))
{
}

std::unique_ptr<DeviceConfig::ConfigField> DeviceConfig::MutedNotificationIntervalField::Copy() const
{
    auto copy = std::make_unique<MutedNotificationIntervalField>();
    copy->Value = Value;
    return copy;
}

Utils::Result<quint32>
DeviceConfig::MutedNotificationIntervalField::_readFromXml(const pugi::xml_document &document) const
{
    return readReminderInterval(document, Path, MutedTexts, AllowedValues);
}

Utils::Result<> DeviceConfig::MutedNotificationIntervalField::ReadFromXml(pugi::xml_document &document)
{
    applyRead(_readFromXml(document), Value, FallbackValue);
    return Utils::Result<>::Ok();
}

Utils::Result<> DeviceConfig::MutedNotificationIntervalField::WriteToXml(pugi::xml_document &document) const
{
    return AddXmlNode(document, QString::number(Value), Path);
}

Utils::Result<> DeviceConfig::MutedNotificationIntervalField::ReadFromUI(const ConfigUIState &state)
{
    return takePosition(state.MutedNotificationIntervalIndex, AllowedValues, Value, MutedTexts);
}

void DeviceConfig::MutedNotificationIntervalField::WriteToUI(ConfigUIState &state) const
{
    // Turns the seconds back into the list position the page uses; for example, 120 becomes
    // position 4.
    state.MutedNotificationIntervalIndex = qint32(AllowedValues.indexOf(Value));
}

DeviceConfig::LowBatteryNotificationIntervalField::LowBatteryNotificationIntervalField()
    : Path(userSettingsPath(SettingsDocument::LowBatteryReminderNode, SettingsDocument::ReminderSubGroup))
{
}

std::unique_ptr<DeviceConfig::ConfigField> DeviceConfig::LowBatteryNotificationIntervalField::Copy() const
{
    auto copy = std::make_unique<LowBatteryNotificationIntervalField>();
    copy->Value = Value;
    return copy;
}

Utils::Result<quint32>
DeviceConfig::LowBatteryNotificationIntervalField::_readFromXml(const pugi::xml_document &document) const
{
    return readReminderInterval(document, Path, LowBatteryTexts, AllowedValues);
}

Utils::Result<> DeviceConfig::LowBatteryNotificationIntervalField::ReadFromXml(pugi::xml_document &document)
{
    applyRead(_readFromXml(document), Value, FallbackValue);
    return Utils::Result<>::Ok();
}

Utils::Result<> DeviceConfig::LowBatteryNotificationIntervalField::WriteToXml(pugi::xml_document &document) const
{
    return AddXmlNode(document, QString::number(Value), Path);
}

Utils::Result<> DeviceConfig::LowBatteryNotificationIntervalField::ReadFromUI(const ConfigUIState &state)
{
    return takePosition(state.LowBatteryNotificationIntervalIndex, AllowedValues, Value, LowBatteryTexts);
}

void DeviceConfig::LowBatteryNotificationIntervalField::WriteToUI(ConfigUIState &state) const
{
    // Same position mapping as the muted interval, over an equal list.
    state.LowBatteryNotificationIntervalIndex = qint32(AllowedValues.indexOf(Value));
}

DeviceConfig::AutoPowerOffIntervalField::AutoPowerOffIntervalField()
    : Path(userSettingsPath(SettingsDocument::AutoPowerOffNode))
{
}

std::unique_ptr<DeviceConfig::ConfigField> DeviceConfig::AutoPowerOffIntervalField::Copy() const
{
    auto copy = std::make_unique<AutoPowerOffIntervalField>();
    copy->Value = Value;
    return copy;
}

Utils::Result<quint32> DeviceConfig::AutoPowerOffIntervalField::_readFromXml(const pugi::xml_document &document) const
{
    // Any number is taken and snapped; there is no range test.
    const auto read = readNumber(document, Path, AutoPowerOffTexts, [](quint32) { return true; });
    if (!read.Success())
        return read;
    // For example, 1000 seconds snaps to 900, and 5000 snaps to 3600.
    return Utils::Result<quint32>::Ok(Utils::FindClosestElement(AllowedValues, read.Data()));
}

Utils::Result<> DeviceConfig::AutoPowerOffIntervalField::ReadFromXml(pugi::xml_document &document)
{
    applyRead(_readFromXml(document), Value, FallbackValue);
    return Utils::Result<>::Ok();
}

Utils::Result<> DeviceConfig::AutoPowerOffIntervalField::WriteToXml(pugi::xml_document &document) const
{
    return AddXmlNode(document, QString::number(Value), Path);
}

Utils::Result<> DeviceConfig::AutoPowerOffIntervalField::ReadFromUI(const ConfigUIState &state)
{
    // The auto power off list has six entries, so positions 0 to 5 are taken; position 3 stores
    // 3600.
    return takePosition(state.AutoPowerOffIntervalIndex, AllowedValues, Value, AutoPowerOffTexts);
}

void DeviceConfig::AutoPowerOffIntervalField::WriteToUI(ConfigUIState &state) const
{
    // For example, 900 seconds goes to the page as position 2.
    state.AutoPowerOffIntervalIndex = qint32(AllowedValues.indexOf(Value));
}
