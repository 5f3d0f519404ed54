#pragma once

#include "config/device_config.h"

#include <QList>

#include <array>

// The codec options: sixteen texts kept as the device sends them, of which only speech activation (member 7)
// reaches the page. Reads bring an older layout of the codec group up to layout 3 inside the loaded document.
class DeviceConfig::CodecOpusField : public DeviceConfig::ConfigField
{
public:
    struct XmlMember
    {
        // Absent until read (or, for speech activation, until the page's record is applied).
        QString Value;
        QString DefaultValue;
        // Without version; each use puts in the layout it means.
        XmlPath Path;

        XmlMember Copy() const;
    };

    CodecOpusField();
    CodecOpusField(const CodecOpusField &) = delete;
    CodecOpusField &operator=(const CodecOpusField &) = delete;

    std::unique_ptr<ConfigField> Copy() const override;
    Utils::Result<> ReadFromXml(pugi::xml_document &document) override;
    // Writes every member at layout 3; a member without a value is written with its default text, so the
    // document stays one the device tool accepts.
    Utils::Result<> WriteToXml(pugi::xml_document &document) const override;
    Utils::Result<> ReadFromUI(const ConfigUIState &state) override;
    void WriteToUI(ConfigUIState &state) const override;

    // Members 1 to 16 in order; the objects of this block, not copies. Members[6] is speech activation.
    QList<XmlMember *> Members;

private:
    Utils::Result<> _readFromXml(pugi::xml_document &document);
    Utils::Result<> migrate(pugi::xml_document &document, int fromLayout, const QList<int> &added);
    XmlMember &member(int number);

    // Member 0 is the legacy option that the step to layout 1 removes; members 1 to 16 follow.
    std::array<XmlMember, 17> m_members;
};
