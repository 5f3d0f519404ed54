/*
 * Wraps a umockdev testbed that is made on construction and released on destruction; it adds
 * devices from description files and removes them by their /sys path.
 */
#include "fake_usb_bed.h"

#include <QFile>

#include <umockdev.h>

FakeUsbBed::FakeUsbBed() : m_testbed(umockdev_testbed_new()) {}

FakeUsbBed::~FakeUsbBed()
{
    g_object_unref(m_testbed);
}

QString FakeUsbBed::Add(const QString &descriptionFile)
{
    GError *error = nullptr;
    // Success gives a null text. On failure the GError message is copied before the error is
    // freed.
    if (umockdev_testbed_add_from_file(m_testbed, QFile::encodeName(descriptionFile).constData(), &error))
        return QString();
    const QString message = QString::fromUtf8(error->message);
    g_error_free(error);
    return message;
}

void FakeUsbBed::Remove(const QString &sysPath)
{
    umockdev_testbed_remove_device(m_testbed, QFile::encodeName(sysPath).constData());
}
