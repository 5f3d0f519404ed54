#pragma once

#include "test_data.h"

#include <QList>
#include <QMap>
#include <QSignalSpy>
#include <QString>
#include <QStringList>

#include <pugixml.hpp>

// Builders for settings documents as the device sends them, the schema check and the log capture shared by the
// settings model's tests. The words are spelled out here, apart from the code, so a slip on either side shows.
namespace ConfigTest {

// Codec option names of members 0 to 16 and the default texts of members 1 to 16 (index 0 unused).
extern const QStringList CodecNodes;
extern const QStringList CodecDefaults;
extern const QStringList CodecLayouts;

QString Option(const QString &name, const QString &text);
QString Category(const QString &name, const QString &inner);
QString Group(const QString &name, const QString &version, const QString &inner);
QString Document(const QString &groups);

// A codec group at a layout holding the given members, each with its text from `texts` or, when not given
// there, a text of its own ("m<number>").
QString CodecGroup(const QString &version, const QList<int> &members, const QMap<int, QString> &texts = {});
// Every group written by the model, at layout 3, with device-made values.
QString FullDocument();

bool Load(pugi::xml_document &document, const QString &text);
QString Save(const pugi::xml_document &document);
QByteArray ReadFile(const QString &path);
bool WriteFile(const QString &path, const QByteArray &bytes);

QString SchemaPath();
// xmllint's complaint when the file does not validate against the shipped schema; null when it does.
QString SchemaErrors(const QString &file);

using TestSupport::LoggedLines;

} // namespace ConfigTest

#define VERIFY_SCHEMA_VALID(file)                                                                                      \
    do {                                                                                                               \
        const QString schemaErrors = ConfigTest::SchemaErrors(file);                                                   \
        QVERIFY2(schemaErrors.isNull(), qPrintable(schemaErrors));                                                     \
    } while (false)
