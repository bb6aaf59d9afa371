// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Qt's own texts (the standard buttons of message boxes, the file, colour
// and font dialogs) in the language of the program's language file, through
// the translations Qt ships (package qt6-translations-l10n). The language is
// found by its name ("Deutsch", "German"), else by the language file's name
// ("German.lng"); a language Qt has no translation for keeps Qt's English.

#include <string>

namespace tessary::gui {

// Installs Qt's translation for the language, replacing the one installed
// before. Returns whether one is installed now.
bool Apply_Qt_Translations(const std::string& language_file, const std::string& language_name);

}  // namespace tessary::gui
