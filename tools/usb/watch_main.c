/* orba-usb-watch: prints one line per USB serial port (device node, USB device, bus and device number), so the
 * output changes exactly when such a port comes or goes, a re-plugged device included (it gets a new device
 * number). Cheap on purpose: it runs every half second. Plain C, so that a run loads no C++ runtime, and it asks
 * libudev for the USB devices first and then only for the ttys below each of them: the many ttys not on USB (the
 * virtual consoles and pseudo terminals) are never read. */

#include <libudev.h>

#include <stdio.h>
#include <string.h>

static const char *text(const char *value)
{
    return value ? value : "";
}

/* Prints the ports of one USB device; 0 when libudev failed. A tty is printed under its nearest USB device only,
 * so a port behind a hub that is itself listed is not printed twice. */
static int printPorts(struct udev *context, struct udev_device *usbDevice)
{
    struct udev_enumerate *ttys = udev_enumerate_new(context);
    if (!ttys)
        return 0;
    int ok = udev_enumerate_add_match_parent(ttys, usbDevice) >= 0 &&
             udev_enumerate_add_match_subsystem(ttys, "tty") >= 0 && udev_enumerate_scan_devices(ttys) >= 0;
    struct udev_list_entry *entry = NULL;
    if (ok) {
        udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(ttys))
        {
            struct udev_device *tty = udev_device_new_from_syspath(context, udev_list_entry_get_name(entry));
            if (!tty)
                continue;
            /* The parent belongs to the tty; it is not unreferenced here. */
            struct udev_device *nearest = udev_device_get_parent_with_subsystem_devtype(tty, "usb", "usb_device");
            if (udev_device_get_devnode(tty) && nearest &&
                strcmp(udev_device_get_syspath(nearest), udev_device_get_syspath(usbDevice)) == 0)
                printf("%s\t%s\t%s:%s\n", udev_device_get_devnode(tty), text(udev_device_get_sysname(usbDevice)),
                       text(udev_device_get_sysattr_value(usbDevice, "busnum")),
                       text(udev_device_get_sysattr_value(usbDevice, "devnum")));
            udev_device_unref(tty);
        }
    }
    udev_enumerate_unref(ttys);
    return ok;
}

static int printAllPorts(struct udev *context)
{
    struct udev_enumerate *devices = udev_enumerate_new(context);
    if (!devices)
        return 0;
    int ok = udev_enumerate_add_match_subsystem(devices, "usb") >= 0 &&
             udev_enumerate_add_match_property(devices, "DEVTYPE", "usb_device") >= 0 &&
             udev_enumerate_scan_devices(devices) >= 0;
    struct udev_list_entry *entry = NULL;
    if (ok) {
        udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(devices))
        {
            struct udev_device *usbDevice = udev_device_new_from_syspath(context, udev_list_entry_get_name(entry));
            if (!usbDevice)
                continue;
            ok = printPorts(context, usbDevice);
            udev_device_unref(usbDevice);
            if (!ok)
                break;
        }
    }
    udev_enumerate_unref(devices);
    return ok;
}

int main(int argc, char *argv[])
{
    if (argc > 1) {
        fprintf(stderr, "usage: %s\n", argv[0]);
        return 2;
    }
    struct udev *context = udev_new();
    const int ok = context && printAllPorts(context);
    udev_unref(context);
    if (!ok) {
        fprintf(stderr, "%s: libudev is not available\n", argv[0]);
        return 1;
    }
    return fflush(stdout) == 0 ? 0 : 1;
}
