// orba-usb-watch: prints one line per USB serial port (device node, USB device, bus and device number), so the
// output changes exactly when such a port comes or goes, a re-plugged device included (it gets a new device
// number). Cheap on purpose: it runs every half second.

#include "usb_serial_ports.h"

#include <cstdio>

int main(int argc, char *argv[])
{
    return RunUsbCommand(argc, argv, [](const std::vector<UsbSerialPort> &ports) {
        for (const UsbSerialPort &port : ports)
            std::printf("%s\t%s\t%s:%s\n", port.DevNode.c_str(), port.DeviceName.c_str(), port.BusNumber.c_str(),
                        port.DeviceNumber.c_str());
        return std::fflush(stdout) == 0;
    });
}
