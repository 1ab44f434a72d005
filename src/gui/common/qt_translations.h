#pragma once

#include <QString>
#include <string>

namespace lumiro {

// Makes Qt's own texts - message-box buttons, the file dialog, the context
// menus of text fields, key names in tooltips - and the default QLocale
// follow the interface language `code`. Widgets take these texts when they
// are built, so this runs once the QCoreApplication exists and before the
// first widget. A second call replaces what the first installed.
//
// Qt's catalogues are read from `qt_catalogues`, by default the folder Qt
// keeps them in; Serbian is built into the program. False, with a line in
// the log, when the language's catalogue could not be loaded: Qt then stays
// in English, and the program goes on.
bool install_qt_translations(const std::string& code, const QString& qt_catalogues = {});

// Takes back what install_qt_translations installed: Qt's texts are English
// again and the default QLocale is the system's.
void remove_qt_translations();

}  // namespace lumiro
