#pragma once

#include <QFont>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace lumiro {

class Prompts;

namespace report {

// The line ending of text files on this platform.
#ifdef Q_OS_WIN
inline constexpr const char* kLineEnd = "\r\n";
#else
inline constexpr const char* kLineEnd = "\n";
#endif

// Courier 9 of normal weight, whatever the surrounding font: the font of the
// reports shown in the diagnostic dialogs.
inline QFont report_font() {
    QFont font(QStringLiteral("Courier"), 9);
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    return font;
}

// Writes the text as UTF-8, every "\n" in it as the platform's line ending.
// The file appears only once completely written; an existing file is
// replaced only then. Returns the reason on failure.
std::optional<QString> write_text_file(const QString& path, const QString& text);

// Asks where to save a report proposed under this name; on an answer writes
// what `compose` returns at that moment and tells the user how it went.
// Cancelling writes nothing and shows nothing.
void export_report(Prompts& prompts, const QString& proposed_name, const std::function<QString()>& compose);

}  // namespace report
}  // namespace lumiro
