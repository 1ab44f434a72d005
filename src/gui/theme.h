#pragma once

#include <QFont>
#include <QString>

class QTreeView;
class QPushButton;
class QWidget;

namespace lumiro::theme {

inline constexpr const char* kPrimary = "#4ECDC4";  // save and primary actions, selected rows
inline constexpr const char* kCreate = "#28a745";   // create and add
inline constexpr const char* kEdit = "#45B7D1";
inline constexpr const char* kDelete = "#FF6B6B";  // delete and overdue
inline constexpr const char* kCancel = "#95a5a6";  // cancel and close
inline constexpr const char* kNavActive = "#3498db";
inline constexpr const char* kNavIdle = "#34495e";
inline constexpr const char* kSidebar = "#2c3e50";
inline constexpr const char* kTopBar = "#f0f0f0";
inline constexpr int kRowHeight = 28;

QFont arial(int point_size, bool bold = false);

// The program-wide look: the flat Fusion style and Arial as the default font.
void apply_application_theme();

// Pictograms such as ⚙️ ✏️ ⚠️ are drawn from the colour emoji font rather than
// a text font that happens to have a plain glyph for them. Call before the
// QApplication exists: the toolkit reads the font configuration once.
void prefer_colour_emoji();

// A font for arrows and signs meant as plain text (◀ ▶), which the colour
// emoji font would otherwise draw as pictures.
QFont plain_symbols(int point_size);

// Tables: rows 28 pixels high, body Arial 10, headings Arial 10 bold,
// the selected row on #4ECDC4.
void style_tree_view(QTreeView* view);

// The column takes the width its siblings leave, so every column stays in
// view as the table's width changes; the others keep the widths they were
// given until the column would fall below its own floor, then shrink in
// proportion, never below their headings. Call after setting the widths.
void let_column_give_way(QTreeView* view, int column);

// The text cut to so many UTF-16 units (never inside a character) with an
// ellipsis, for widgets that show a line of a text that may be very long.
QString clip_for_display(const QString& text, qsizetype characters);

// Puts a widget inside a holder with the given outer margins, for spacing
// that must not depend on how the widget's style treats its own margins.
QWidget* padded(QWidget* child, int left, int top, int right, int bottom);

// A coloured action button with white text.
QString button_style(const char* background, int font_points = 10, bool bold = true, int pad_x = 15,
                     int pad_y = 5);

}  // namespace lumiro::theme
