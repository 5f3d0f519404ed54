/*
 * Reads, writes and migrates the codec settings group. Each read first steps the group through
 * layouts 0 to 3 inside the loaded document: the legacy member is removed and each step's new
 * members are added with their default texts. It then reads members 1 to 16 at layout 3, giving
 * the default text to any that is missing. Member paths carry no version; groupAt and memberAt put
 * in the layout's text from CodecLayoutVersions. Writing puts out every member at layout 3, and
 * only speech activation is exchanged with the page.
 */
#include "codec_opus_field.h"

#include "config/field_read.h"
#include "config/settings_document.h"
#include "config/xml_text.h"

namespace {

// A member's node name and the text it takes when the document lacks it.
struct MemberText
{
    QString node;
    QString defaultText;
};

// Node names and default texts of members 0 to 16. Member 0 is only ever removed.
const std::array<MemberText, 17> MemberTexts = {{
    {QStringLiteral("VoiceQuality"), QString()},
    {QStringLiteral("Bitrate"), QStringLiteral("6000")},
    {QStringLiteral("FrameSize"), QStringLiteral("1920")},
    {QStringLiteral("Profile"), QStringLiteral("voice")},
    {QStringLiteral("Fec"), SettingsDocument::ValueText1},
    {QStringLiteral("Complexity"), SettingsDocument::ValueText2},
    {QStringLiteral("ChannelMode"), QStringLiteral("mono")},
    {QStringLiteral("Vad"), SettingsDocument::ValueText1},
    {QStringLiteral("LossRatio"), QStringLiteral("10")},
    {QStringLiteral("DtxEnabled"), SettingsDocument::ValueText1},
    {QStringLiteral("JitterBufferSize"), QStringLiteral("40")},
    {QStringLiteral("NoiseSuppressionMode"), SettingsDocument::ValueText0},
    {QStringLiteral("JitterDelay"), QStringLiteral("40")},
    {QStringLiteral("AutomaticGainControlBoost"), SettingsDocument::ValueText0},
    {QStringLiteral("EchoCancellation"), SettingsDocument::ValueText1},
    {QStringLiteral("PeakBitrate"), QStringLiteral("9600")},
    {QStringLiteral("SidetoneLevelInDb"), QStringLiteral("-12")},
}};

// Index of VoiceQuality, the member that only the step from layout 0 touches, by removing it.
constexpr int LegacyMember = 0;
constexpr int SpeechActivationMember = 7;
// Used as an index into CodecLayoutVersions, which therefore needs at least four entries, or at()
// throws.
constexpr int NewestLayout = 3;

const QString MigrationText = QStringLiteral("Could not migrate the codec settings from ");
const QString MigrationToText = QStringLiteral(" to ");
// The closing text of the migration message for each member that a step adds.
QString migrationClosing(int number)
{
    switch (number) {
    case 11:
        return QStringLiteral(": noise suppression mode not added");
    case 13:
        return QStringLiteral(": gain control boost not added");
    case 14:
        return QStringLiteral(": echo cancellation not added");
    case 15:
        return QStringLiteral(": peak bitrate not added");
    default:
        return QStringLiteral(": sidetone level not added");
    }
}

const QString MissingGroupText = QStringLiteral("No codec settings group at a known layout");
const QString MissingMemberText = QStringLiteral("Codec option '");
const QString MissingMemberSeparator = QStringLiteral("':") + Utils::LineEnd;
const QString MissingMemberDefaultText = Utils::NestedLineEnd + QStringLiteral("Default text used: ");

DeviceConfig::XmlPath groupAt(int layout)
{
    DeviceConfig::XmlPath path;
    path.Group = SettingsDocument::CodecGroup;
    path.Version = SettingsDocument::CodecLayoutVersions.at(layout);
    return path;
}

DeviceConfig::XmlPath memberAt(const DeviceConfig::CodecOpusField::XmlMember &member, int layout)
{
    return member.Path.CopySetVersion(SettingsDocument::CodecLayoutVersions.at(layout));
}

// Rewriting the version is what lets the next step's groupAt find the same group at the next
// layout.
void setLayout(pugi::xml_node group, int layout)
{
    group.attribute(SettingsDocument::VersionAttribute.toUtf8().constData())
        .set_value(SettingsDocument::CodecLayoutVersions.at(layout).toUtf8().constData());
}

} // namespace

// The copy's path loses its version, keeping the rule that a member's path has none.
DeviceConfig::CodecOpusField::XmlMember DeviceConfig::CodecOpusField::XmlMember::Copy() const
{
    XmlMember copy;
    copy.Value = Value;
    copy.DefaultValue = DefaultValue;
    copy.Path = Path.CopySetVersion(QString());
    return copy;
}

// Members gets pointers to members 1 to 16 in order, so Members[i] is member i + 1.
DeviceConfig::CodecOpusField::CodecOpusField()
{
    for (int number = 0; number < int(m_members.size()); ++number) {
        XmlMember &m = m_members[number];
        m.DefaultValue = MemberTexts[number].defaultText;
        m.Path.Group = SettingsDocument::CodecGroup;
        m.Path.Node = MemberTexts[number].node;
        if (number != LegacyMember)
            Members.append(&m);
    }
}

DeviceConfig::CodecOpusField::XmlMember &DeviceConfig::CodecOpusField::member(int number)
{
    return m_members[number];
}

std::unique_ptr<DeviceConfig::ConfigField> DeviceConfig::CodecOpusField::Copy() const
{
    auto copy = std::make_unique<CodecOpusField>();
    // Assigned in place, so the copy's Members keeps pointing at the copy's own members.
    for (size_t number = 0; number < m_members.size(); ++number)
        copy->m_members[number] = m_members[number].Copy();
    return copy;
}

// No group at fromLayout means the step is skipped and succeeds. For a group at layout 1: the step
// from 0 finds nothing, the step from 1 adds member 13 and sets layout 2, and the step from 2 adds
// members 14, 15 and 16 and sets layout 3.
Utils::Result<> DeviceConfig::CodecOpusField::migrate(pugi::xml_document &document, int fromLayout,
                                                      const QList<int> &added)
{
    const auto group = GetXmlNode(document, groupAt(fromLayout));
    if (!group.Success())
        return Utils::Result<>::Ok();
    if (fromLayout == 0) {
        const auto legacy = GetXmlNode(document, memberAt(member(LegacyMember), 0));
        if (legacy.Success())
            XmlText::Remove(legacy.Data());
    }
    for (const int number : added) {
        const XmlMember &m = member(number);
        // A failure returns before setLayout, so the group keeps its old version while the members
        // added before the failure stay in it.
        if (!AddXmlNode(document, m.DefaultValue, memberAt(m, fromLayout)).Success())
            return Utils::Result<>::Fail(MigrationText + SettingsDocument::CodecLayoutVersions.at(fromLayout) +
                                         MigrationToText + SettingsDocument::CodecLayoutVersions.at(fromLayout + 1) +
                                         migrationClosing(number));
    }
    setLayout(group.Data(), fromLayout + 1);
    return Utils::Result<>::Ok();
}

Utils::Result<> DeviceConfig::CodecOpusField::_readFromXml(pugi::xml_document &document)
{
    // One step after the other, so a group at layout 0 reaches layout 3 in a single read.
    const QList<QList<int>> addedByStep = {{11}, {13}, {14, 15, 16}};
    for (int layout = 0; layout < NewestLayout; ++layout) {
        const Utils::Result<> step = migrate(document, layout, addedByStep.at(layout));
        if (!step.Success())
            return step;
    }

    // After the steps the group must sit at layout 3; a group at an unknown version, or no group
    // at all, ends here.
    if (!GetXmlNode(document, groupAt(NewestLayout)).Success())
        return Utils::Result<>::Fail(MissingGroupText);

    // Every missing member is gathered into one message, and each one still gets its default text.
    QString missing;
    for (XmlMember *m : std::as_const(Members)) {
        const auto node = GetXmlNode(document, memberAt(*m, NewestLayout));
        if (node.Success()) {
            m->Value = XmlText::InnerText(node.Data());
        } else {
            missing += MissingMemberText + m->Path.Node + MissingMemberSeparator + node.TabbedError() +
                       MissingMemberDefaultText + m->DefaultValue + Utils::LineEnd;
            m->Value = m->DefaultValue;
        }
    }
    if (missing.isEmpty())
        return Utils::Result<>::Ok();
    return Utils::Result<>::Fail(missing);
}

// A failure is only logged and success is always returned, so the whole load goes on with whatever
// values were set.
Utils::Result<> DeviceConfig::CodecOpusField::ReadFromXml(pugi::xml_document &document)
{
    const Utils::Result<> read = _readFromXml(document);
    if (!read.Success())
        FieldRead::LogFailure(read);
    return Utils::Result<>::Ok();
}

Utils::Result<> DeviceConfig::CodecOpusField::WriteToXml(pugi::xml_document &document) const
{
    Utils::Result<> result = Utils::Result<>::Ok();
    // Every member is attempted even after a failure; the first failure is the one returned.
    for (const XmlMember *m : Members) {
        // Only a null value, one that was never set, takes the default text.
        const QString text = m->Value.isNull() ? m->DefaultValue : m->Value;
        const Utils::Result<> written = AddXmlNode(document, text, memberAt(*m, NewestLayout));
        if (result.Success() && !written.Success())
            result = written;
    }
    return result;
}

Utils::Result<> DeviceConfig::CodecOpusField::ReadFromUI(const ConfigUIState &state)
{
    // Only member 7 is taken from the page; the other members keep what was read.
    member(SpeechActivationMember).Value =
        state.SpeechActivationEnabled ? SettingsDocument::ValueText1 : SettingsDocument::ValueText0;
    return Utils::Result<>::Ok();
}

void DeviceConfig::CodecOpusField::WriteToUI(ConfigUIState &state) const
{
    const XmlMember &speech = m_members[SpeechActivationMember];
    // Any other text, a null one included, falls back to the default text; member 7's default is
    // ValueText1, so that gives true.
    if (speech.Value == SettingsDocument::ValueText1)
        state.SpeechActivationEnabled = true;
    else if (speech.Value == SettingsDocument::ValueText0)
        state.SpeechActivationEnabled = false;
    else
        state.SpeechActivationEnabled = speech.DefaultValue == SettingsDocument::ValueText1;
}
