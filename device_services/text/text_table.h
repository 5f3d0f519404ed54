#pragma once

#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <memory>

class QTranslator;

namespace Common::Properties {

// The interface languages that have text tables, as language codes ("en", "de").
QStringList InterfaceLanguages();

// The process-wide interface language; every text read afterwards uses it. An unknown code falls back to English.
void SetInterfaceLanguage(const QString &language);
QString InterfaceLanguage();

// One table of localized texts, looked up by key in the interface language current at each read.
class TextTable
{
public:
    explicit TextTable(const QString &baseName);
    ~TextTable();

    // The text of the key in the current language, else in English; a null text when no table holds the key.
    QString Text(const QString &key) const;

private:
    const QTranslator *translator(const QString &language) const;

    QString m_baseName;
    mutable QMutex m_lock;
    mutable QHash<QString, std::shared_ptr<QTranslator>> m_translators;
};

} // namespace Common::Properties
