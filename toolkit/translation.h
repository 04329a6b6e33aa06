#pragma once
// Qt's own windows (the file dialogs, the standard buttons, the menus of a
// text field) speak German, as the game's own texts do.

namespace tk {

// Loads Qt's German texts from the translations Qt was installed with and
// puts them before the English ones; once is enough. Returns whether they
// were found (Debian ships them in qt6-translations-l10n).
bool InstallQtGerman();

}  // namespace tk
