#pragma once

#include <QString>

typedef struct _UMockdevTestbed UMockdevTestbed;

// A umockdev testbed for hot-plug tests: the test process must run under umockdev-wrapper, and the child
// processes it starts see the same fake device tree.
class FakeUsbBed
{
public:
    FakeUsbBed();
    ~FakeUsbBed();
    FakeUsbBed(const FakeUsbBed &) = delete;
    FakeUsbBed &operator=(const FakeUsbBed &) = delete;

    // Adds the devices of a *.umockdev description; the error text when that fails, else a null text.
    QString Add(const QString &descriptionFile);
    // Removes a device and everything below it, by its path under /sys (e.g. "/sys/devices/...").
    void Remove(const QString &sysPath);

private:
    UMockdevTestbed *m_testbed;
};
