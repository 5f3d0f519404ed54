/*
 * Defines each device-page accessor and the key list from the same X-macro, so the two cannot
 * drift apart. Each lookup goes through one TextTable on the "DeviceConfigPageLocalization" base,
 * built on first use.
 */
#include "device_config_page_localization.h"

#include "text_table.h"

namespace Common::Properties {

namespace {

const TextTable &table()
{
    static const TextTable texts(QStringLiteral("DeviceConfigPageLocalization"));
    return texts;
}

} // namespace

// Each generated function uses its own name, stringized, as its key.
#define ORBA_DEFINE_TEXT(key)                                                                                          \
    QString DeviceConfigPageLocalization::key()                                                                        \
    {                                                                                                                  \
        return table().Text(QStringLiteral(#key));                                                                     \
    }
ORBA_DEVICE_PAGE_KEYS(ORBA_DEFINE_TEXT)
#undef ORBA_DEFINE_TEXT

QStringList DeviceConfigPageLocalization::Keys()
{
    QStringList keys;
#define ORBA_LIST_KEY(key) keys << QStringLiteral(#key);
    ORBA_DEVICE_PAGE_KEYS(ORBA_LIST_KEY)
#undef ORBA_LIST_KEY
    return keys;
}

QString DeviceConfigPageLocalization::Lookup(const QString &key)
{
    return table().Text(key);
}

} // namespace Common::Properties
