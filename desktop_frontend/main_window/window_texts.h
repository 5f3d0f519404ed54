#pragma once

#include <QList>
#include <QString>

// The main window's own fixed texts: they are the same in every interface language.
namespace WindowTexts {

// One interface language: the code compared with the start-up locale, the title of its language-menu item and the
// language that the item switches to.
struct InterfaceLanguage
{
    QString Code;
    QString Title;
    QString CultureName;
};

// English first, German second.
QList<InterfaceLanguage> InterfaceLanguages();

// Caption of the already-running box and message of the restart notice.
QString WindowCaption();
// Logged before the port of a device whose tab goes.
QString RemovedDevicePrefix();
// Ends the line that a language choice prints to the console.
QString LanguageLineEnding();

// The dynamic property of the main-menu item that holds the language menu, and its value.
inline constexpr char MenuTagProperty[] = "tag";
inline constexpr int LanguageMenuTag = 1000;

// The names QSettings files the program's choices under.
QString OrganizationName();
QString ApplicationName();

// Where the chosen interface language is stored: a list of one language code, applied at the next start.
QString PreferredLanguagesKey();

} // namespace WindowTexts
