/*
 * Defines each window text as a static method that reads its key from one shared text table, built
 * on first use, and builds the key list from the same macro, so the methods and the list always
 * name the same keys.
 */
#include "window_localization.h"

#include "text/text_table.h"

namespace {

const Common::Properties::TextTable &table()
{
    static const Common::Properties::TextTable texts(QStringLiteral("WindowLocalization"));
    return texts;
}

} // namespace

#define ORBA_DEFINE_TEXT(key)                                                                                          \
    QString WindowLocalization::key()                                                                                  \
    {                                                                                                                  \
        return table().Text(QStringLiteral(#key));                                                                     \
    }
ORBA_WINDOW_KEYS(ORBA_DEFINE_TEXT)
#undef ORBA_DEFINE_TEXT

QStringList WindowLocalization::Keys()
{
    QStringList keys;
// Each key's name becomes its string: FileMenu gives "FileMenu", the same string that FileMenu()
// looks up.
#define ORBA_LIST_KEY(key) keys << QStringLiteral(#key);
    ORBA_WINDOW_KEYS(ORBA_LIST_KEY)
#undef ORBA_LIST_KEY
    return keys;
}

QString WindowLocalization::Lookup(const QString &key)
{
    return table().Text(key);
}
