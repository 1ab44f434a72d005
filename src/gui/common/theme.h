#pragma once

#include <QFont>
#include <QString>

class QColor;
class QPalette;
class QRect;
class QScrollArea;
class QSize;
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
inline constexpr const char* kQuietText = "#666666";  // notes and hints: 5.7:1 on white, 5:1 on the panels
inline constexpr int kRowHeight = 28;

QFont arial(int point_size, bool bold = false);

// The program-wide look: the flat Fusion style, a light palette complete in
// every role and group, and Arial as the default font.
void apply_application_theme();

// The light palette the program draws with, whatever the desktop's palette:
// the panels are white, so the text colours must not come from a dark theme.
QPalette light_palette();

// WCAG 2 contrast ratio of two colours, from 1 to 21.
double contrast_ratio(const QColor& a, const QColor& b);

// White text where white is readable on the background (4.5:1), else near black.
const char* text_on(const char* background);

// The area a window may take on the screen it is on, or would open on: its
// own, else its parent window's, else the primary screen.
QRect available_area(const QWidget* window);

// Resizes a top-level window to its preferred size and sets its minimum,
// both bounded by the available area of its screen.
void fit_to_screen(QWidget* window, const QSize& preferred, const QSize& minimum);

// Moves a top-level window so that its centre lies on the centre of `over`,
// kept within the available area.
void centre_on(QWidget* window, const QWidget* over);

// Moves everything in the window's box layout but the last `kept_at_foot`
// items into a scroll area in their place, so that a screen smaller than the
// form scrolls it while the action buttons below stay in view. Call after the
// layout is complete and before the tab order is set. Stretches left below
// the buttons are dropped: the scroll area takes the room.
QScrollArea* scroll_form(QWidget* window, int kept_at_foot);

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

// A coloured action button with white text, or near-black text where white would not read.
QString button_style(const char* background, int font_points = 10, bool bold = true, int pad_x = 15,
                     int pad_y = 5);

}  // namespace lumiro::theme
