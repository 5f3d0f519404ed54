// orba-usb-list: prints the USB serial ports as an XML property list in the shape of a device registry. The top
// level is an array with one entry per port: the USB device, holding its interface under the nested-entry key,
// which holds the port. See docs/usb-discovery.md.

#include "usb_listing_format.h"
#include "usb_serial_ports.h"

#include <QFile>
#include <QString>
#include <QXmlStreamWriter>

namespace {

class ListingWriter
{
public:
    explicit ListingWriter(QIODevice *out) : m_xml(out) { m_xml.setAutoFormatting(true); }

    void Write(const std::vector<UsbSerialPort> &ports)
    {
        m_xml.writeStartDocument();
        m_xml.writeStartElement(QStringLiteral("plist"));
        m_xml.writeAttribute(QStringLiteral("version"), QStringLiteral("1.0"));
        m_xml.writeStartElement(QStringLiteral("array"));
        for (const UsbSerialPort &port : ports)
            writeEntry(port);
        m_xml.writeEndElement();
        m_xml.writeEndElement();
        m_xml.writeEndDocument();
    }

private:
    void writeEntry(const UsbSerialPort &port)
    {
        m_xml.writeStartElement(QStringLiteral("dict"));
        writeString(UsbListing::EntryNameKey, port.DeviceName);
        writeString(UsbListing::ProductKey, port.Product);
        writeString(UsbListing::ManufacturerKey, port.Manufacturer);
        writeInteger(UsbListing::VendorIdKey, port.VendorId, 16);
        writeInteger(UsbListing::ProductIdKey, port.ProductId, 16);
        writeString(UsbListing::SerialNumberKey, port.Serial);
        writeInteger(UsbListing::BusNumberKey, port.BusNumber, 10);
        writeInteger(UsbListing::DeviceNumberKey, port.DeviceNumber, 10);
        const bool hasInterface = !port.InterfaceName.empty();
        if (hasInterface) {
            writeKey(UsbListing::NestedEntryKey);
            m_xml.writeStartElement(QStringLiteral("dict"));
            writeString(UsbListing::EntryNameKey, port.InterfaceName);
            writeInteger(UsbListing::InterfaceNumberKey, port.InterfaceNumber, 16);
        }
        writeKey(UsbListing::NestedEntryKey);
        m_xml.writeStartElement(QStringLiteral("dict"));
        writeString(UsbListing::EntryNameKey, port.PortName);
        writeString(UsbListing::SelectionKey, UsbListing::SelectionValue);
        writeString(UsbListing::PortKey, port.DevNode);
        m_xml.writeEndElement();
        if (hasInterface)
            m_xml.writeEndElement();
        m_xml.writeEndElement();
    }

    void writeKey(const char *key) { m_xml.writeTextElement(QStringLiteral("key"), QString::fromUtf8(key)); }

    // Attributes that libudev does not know are left out.
    void writeString(const char *key, const std::string &value)
    {
        if (value.empty())
            return;
        writeKey(key);
        m_xml.writeTextElement(QStringLiteral("string"), QString::fromStdString(value));
    }

    // Numbers that sysfs gives in hexadecimal or decimal are written as decimal integers; unreadable ones are left
    // out.
    void writeInteger(const char *key, const std::string &value, int base)
    {
        bool ok = false;
        const qint64 number = QString::fromStdString(value).toLongLong(&ok, base);
        if (!ok)
            return;
        writeKey(key);
        m_xml.writeTextElement(QStringLiteral("integer"), QString::number(number));
    }

    QXmlStreamWriter m_xml;
};

} // namespace

int main(int argc, char *argv[])
{
    return RunUsbCommand(argc, argv, [](const std::vector<UsbSerialPort> &ports) {
        QFile out;
        if (!out.open(stdout, QIODevice::WriteOnly))
            return false;
        ListingWriter(&out).Write(ports);
        return out.flush();
    });
}
