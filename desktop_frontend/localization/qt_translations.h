#pragma once

#include <QString>

// Qt's own texts (standard dialog buttons, the file dialog, context menus) in an interface language, from the
// translations that Qt ships (qtbase_<language>.qm in Qt's translations folder).
namespace QtTranslations {

// Replaces the Qt translation installed before by the one for language; English needs none. Widgets made
// afterwards show it, so this runs before the first window. False when the language has no Qt translation.
bool Load(const QString &language);

} // namespace QtTranslations
