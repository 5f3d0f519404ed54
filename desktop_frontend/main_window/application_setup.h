#pragma once

// What the program sets up before it builds its first window; the window tests do the same.
namespace ApplicationSetup {

// The names the settings are filed under, and the program's name that window titles and boxes show.
void SetNames();

// The interface language chosen in the language menu at an earlier start, if any, and Qt's own texts in the interface
// language.
void ApplyStoredLanguage();

} // namespace ApplicationSetup
