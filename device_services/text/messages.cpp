/*
 * Generates the plain message accessors from ORBA_MESSAGES_KEYS and writes the product-name ones
 * by hand. Those read the key with a leading underscore and then substitute the product name. All
 * of them share one "messages" TextTable, built on first use.
 */
#include "messages.h"

#include "text_table.h"

namespace Common::Properties {

namespace {

const TextTable &table()
{
    static const TextTable texts(QStringLiteral("messages"));
    return texts;
}

const QString SupportSitePlaceholder = QStringLiteral("{{SUPPORT_SITE}}");
const QString SupportSite = QStringLiteral("https://support.kalvonix.eu");
const QString SupportedHeadsetPlaceholder = QStringLiteral("{{HSET}}");
const QString SupportedHeadset = QStringLiteral("ORBA HS-20 Pro");

QString raw(const char *key)
{
    // The table key gets the underscore, so "MainTitle" reads "_MainTitle". A missing text stays
    // null through InjectAssemblies.
    return messages::InjectAssemblies(table().Text(QLatin1Char('_') + QLatin1String(key)));
}

} // namespace

const QString messages::ProductName = QStringLiteral("KALVONIX ORBA");
const QString messages::ProductNamePlaceholder = QStringLiteral("{{PRODUCT_NAME}}");

#define ORBA_DEFINE_TEXT(key)                                                                                          \
    QString messages::key()                                                                                            \
    {                                                                                                                  \
        return table().Text(QStringLiteral(#key));                                                                     \
    }
ORBA_MESSAGES_KEYS(ORBA_DEFINE_TEXT)
#undef ORBA_DEFINE_TEXT

QString messages::AlreadyRunning()
{
    return raw("AlreadyRunning");
}

QString messages::DeviceFound()
{
    return raw("DeviceFound");
}

QString messages::MainTitle()
{
    return raw("MainTitle");
}

QString messages::MessageBoxConnectedDeviceNotSupported()
{
    QString text = raw("MessageBoxConnectedDeviceNotSupported");
    // A missing text is returned as is, so the caller can tell it apart from one that was found.
    if (text.isNull())
        return text;
    return text.replace(SupportSitePlaceholder, SupportSite).replace(SupportedHeadsetPlaceholder, SupportedHeadset);
}

QString messages::MultipleDevices()
{
    return raw("MultipleDevices");
}

QString messages::NewGUIAvailable()
{
    return raw("NewGUIAvailable");
}

QString messages::InjectAssemblies(const QString &text)
{
    if (text.isNull())
        return text;
    // Copied because replace changes the string it is called on, and text is const.
    QString injected = text;
    return injected.replace(ProductNamePlaceholder, ProductName);
}

QStringList messages::Keys()
{
    QStringList keys;
#define ORBA_LIST_KEY(key) keys << QStringLiteral(#key);
// Adjacent literals join, so MainTitle gives "_MainTitle", the same key raw() builds.
#define ORBA_LIST_RAW_KEY(key) keys << QStringLiteral("_" #key);
    ORBA_MESSAGES_KEYS(ORBA_LIST_KEY)
    ORBA_MESSAGES_RAW_KEYS(ORBA_LIST_RAW_KEY)
#undef ORBA_LIST_RAW_KEY
#undef ORBA_LIST_KEY
    return keys;
}

QString messages::Lookup(const QString &key)
{
    return table().Text(key);
}

} // namespace Common::Properties
