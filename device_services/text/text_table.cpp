/*
 * Keeps the interface language shared by all text tables and loads each table's compiled
 * translations for a language on first use, storing a failed load as null. Text tries the current
 * language, then English. It returns null when neither holds non-empty text.
 */
#include "text_table.h"

#include <QLocale>
#include <QMutexLocker>
#include <QReadWriteLock>
#include <QTranslator>

namespace Common::Properties {

namespace {

const QString English = QStringLiteral("en");

QReadWriteLock languageLock;

QString &currentLanguage()
{
    // Initialized on first call from the first two letters of the system locale; a language not in
    // the list falls back to English.
    static QString language = [] {
        const QString system = QLocale::system().name().left(2);
        return InterfaceLanguages().contains(system) ? system : English;
    }();
    return language;
}

} // namespace

QStringList InterfaceLanguages()
{
    return {English, QStringLiteral("de")};
}

void SetInterfaceLanguage(const QString &language)
{
    const QString code = language.left(2).toLower();
    QWriteLocker lock(&languageLock);
    currentLanguage() = InterfaceLanguages().contains(code) ? code : English;
}

QString InterfaceLanguage()
{
    QReadLocker lock(&languageLock);
    return currentLanguage();
}

TextTable::TextTable(const QString &baseName) : m_baseName(baseName) {}

TextTable::~TextTable() = default;

const QTranslator *TextTable::translator(const QString &language) const
{
    QMutexLocker lock(&m_lock);
    auto it = m_translators.find(language);
    if (it == m_translators.end()) {
        auto loaded = std::make_shared<QTranslator>();
        // For base "messages" and language "de" the path is ":/translations/messages_de.qm"; a
        // file that fails to load is cached as null and not tried again.
        if (!loaded->load(QStringLiteral(":/translations/%1_%2.qm").arg(m_baseName, language)))
            loaded.reset();
        it = m_translators.insert(language, loaded);
    }
    return it->get();
}

QString TextTable::Text(const QString &key) const
{
    const QByteArray id = key.toUtf8();
    for (const QString &language : {InterfaceLanguage(), English}) {
        if (const QTranslator *table = translator(language)) {
            // An empty result counts as absent, so an empty entry falls back to English.
            const QString text = table->translate(nullptr, id.constData());
            if (!text.isEmpty())
                return text;
        }
    }
    return QString();
}

} // namespace Common::Properties
