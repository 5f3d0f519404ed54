/*
 * Lists every tty that has a device node and a USB device among its ancestors through libudev, and
 * wraps that listing in a small command frame. FindUsbSerialPorts enumerates the tty subsystem,
 * walks up from each tty to its nearest usb_device and usb_interface parents, and copies their
 * names and sysfs attributes into UsbSerialPort records. RunUsbCommand calls it and hands the
 * result to a caller-supplied printer. The UdevUnref deleter lets unique_ptr release each libudev
 * object on every return path.
 */
#include "usb_serial_ports.h"

#include <libudev.h>

#include <cstdio>

#include <memory>

namespace {

// One functor with an overload per libudev type, so a single deleter type serves all three
// unique_ptr kinds.
struct UdevUnref
{
    void operator()(udev *context) const { udev_unref(context); }
    void operator()(udev_enumerate *enumerate) const { udev_enumerate_unref(enumerate); }
    void operator()(udev_device *device) const { udev_device_unref(device); }
};

// libudev answers null for unknown names and attributes; mapping null to an empty string avoids
// constructing std::string from a null pointer.
std::string text(const char *value)
{
    return value ? std::string(value) : std::string();
}

std::string attribute(udev_device *device, const char *name)
{
    return text(udev_device_get_sysattr_value(device, name));
}

} // namespace

std::optional<std::vector<UsbSerialPort>> FindUsbSerialPorts()
{
    // Declared first so that it is destroyed last, after the enumerate and device objects created
    // from it.
    const std::unique_ptr<udev, UdevUnref> context(udev_new());
    if (!context)
        return std::nullopt;
    const std::unique_ptr<udev_enumerate, UdevUnref> enumerate(udev_enumerate_new(context.get()));
    if (!enumerate || udev_enumerate_add_match_subsystem(enumerate.get(), "tty") < 0 ||
        udev_enumerate_scan_devices(enumerate.get()) < 0)
        return std::nullopt;

    std::vector<UsbSerialPort> ports;
    udev_list_entry *entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate.get()))
    {
        const std::unique_ptr<udev_device, UdevUnref> tty(
            udev_device_new_from_syspath(context.get(), udev_list_entry_get_name(entry)));
        // A tty without a device node is left out of the list.
        if (!tty || !udev_device_get_devnode(tty.get()))
            continue;
        // Parents belong to the child device; they are not unreferenced here.
        udev_device *usbDevice = udev_device_get_parent_with_subsystem_devtype(tty.get(), "usb", "usb_device");
        if (!usbDevice)
            continue;
        // May be null, and then InterfaceName and InterfaceNumber keep their empty defaults.
        udev_device *usbInterface = udev_device_get_parent_with_subsystem_devtype(tty.get(), "usb", "usb_interface");

        UsbSerialPort port;
        port.DevNode = text(udev_device_get_devnode(tty.get()));
        port.PortName = text(udev_device_get_sysname(tty.get()));
        if (usbInterface) {
            port.InterfaceName = text(udev_device_get_sysname(usbInterface));
            port.InterfaceNumber = attribute(usbInterface, "bInterfaceNumber");
        }
        port.DeviceName = text(udev_device_get_sysname(usbDevice));
        port.Product = attribute(usbDevice, "product");
        port.Manufacturer = attribute(usbDevice, "manufacturer");
        port.VendorId = attribute(usbDevice, "idVendor");
        port.ProductId = attribute(usbDevice, "idProduct");
        port.Serial = attribute(usbDevice, "serial");
        port.BusNumber = attribute(usbDevice, "busnum");
        port.DeviceNumber = attribute(usbDevice, "devnum");
        ports.push_back(std::move(port));
    }
    return ports;
}

int RunUsbCommand(int argc, char *argv[], const std::function<bool(const std::vector<UsbSerialPort> &)> &print)
{
    if (argc > 1) {
        std::fprintf(stderr, "usage: %s\n", argv[0]);
        return 2;
    }
    // An empty vector means libudev worked but found no USB ttys, so print still runs and may
    // succeed.
    const auto ports = FindUsbSerialPorts();
    if (!ports) {
        std::fprintf(stderr, "%s: libudev is not available\n", argv[0]);
        return 1;
    }
    return print(*ports) ? 0 : 1;
}
