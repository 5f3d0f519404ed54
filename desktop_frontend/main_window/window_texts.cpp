/*
 * Returns the main window's fixed texts and the names QSettings uses, as new QString values on
 * each call.
 */
#include "window_texts.h"

namespace WindowTexts {

QList<InterfaceLanguage> InterfaceLanguages()
{
    // The order matters: changeLanguage picks index 1 when the item's title matches it and index 0
    // for any other item.
    return {
        {QStringLiteral("en"), QStringLiteral("English"), QStringLiteral("en")},
        {QStringLiteral("de"), QStringLiteral("Deutsch"), QStringLiteral("de")},
    };
}

QString WindowCaption()
{
    return QStringLiteral("KALVONIX ORBA");
}

QString RemovedDevicePrefix()
{
    return QStringLiteral("Device removed: ");
}

QString LanguageLineEnding()
{
    return QStringLiteral(".\n");
}

QString OrganizationName()
{
    return QStringLiteral("kalvonix");
}

QString ApplicationName()
{
    return QStringLiteral("kalvonixorba");
}

QString PreferredLanguagesKey()
{
    return QStringLiteral("PreferredLanguages");
}

} // namespace WindowTexts
