#pragma once

#include <QString>
#include <QStringList>

// The window's own texts: menu titles and items, tab labels and the update-file dialog's title. The language items
// are not among them: each names its language in that language.
#define ORBA_WINDOW_KEYS(X)                                                                                            \
    X(FileMenu)                                                                                                        \
    X(OpenItem)                                                                                                        \
    X(SearchForUpdatesItem)                                                                                            \
    X(OptionsMenu)                                                                                                     \
    X(LanguageMenu)                                                                                                    \
    X(DevelopmentModeItem)                                                                                             \
    X(ProfessionalModeItem)                                                                                            \
    X(DeviceTabLabel)                                                                                                  \
    X(NoConnectionTabLabel)                                                                                            \
    X(UpdateFileDialogTitle)

// Read like the device services' tables: each text in the interface language current at the read.
class WindowLocalization
{
public:
#define ORBA_DECLARE_TEXT(key) static QString key();
    ORBA_WINDOW_KEYS(ORBA_DECLARE_TEXT)
#undef ORBA_DECLARE_TEXT

    static QStringList Keys();
    // The text of any key in the current language; null for a key the table does not hold.
    static QString Lookup(const QString &key);

    WindowLocalization() = delete;
};
