#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

// One serial port (a tty device) of a USB device, as libudev reports it. Texts that libudev does not know are
// empty.
struct UsbSerialPort
{
    // The port itself.
    std::string DevNode;
    std::string PortName;
    // The USB interface the port belongs to; both empty when the port hangs directly off the device.
    std::string InterfaceName;
    std::string InterfaceNumber;
    // The USB device.
    std::string DeviceName;
    std::string Product;
    std::string Manufacturer;
    std::string VendorId;
    std::string ProductId;
    std::string Serial;
    std::string BusNumber;
    std::string DeviceNumber;
};

// Every tty device with a device node and a USB device among its ancestors, in libudev's enumeration order;
// none when libudev cannot be used.
std::optional<std::vector<UsbSerialPort>> FindUsbSerialPorts();

// The frame of the listing command: refuses arguments (exit code 2), finds the ports (exit code 1 when libudev cannot
// be used) and hands them to print, whose success gives exit code 0, else 1.
int RunUsbCommand(int argc, char *argv[], const std::function<bool(const std::vector<UsbSerialPort> &)> &print);
