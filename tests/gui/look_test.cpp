/*
 * Opens the main window in its views, and then a list of dialogs, under a dark palette and checks
 * how they come out: texts must reach a contrast of 4.5:1, and windows and their named buttons
 * must fit the screen without overlapping. Both walks take their rows from one table, where a row
 * knows how to open its window, how to find it again and which buttons it must show. A row is
 * opened, left to settle, looked up, measured and closed before the next one, so data changed by
 * an earlier row is still there for later ones. A last test checks where the day window is placed
 * over the main window.
 */
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QTabWidget>
#include <QTextEdit>
#include <QWindow>
#include <cmath>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "gui/backups/backup_actions.h"
#include "gui/calendar_files/calendar_exchange.h"
#include "gui/calendar_files/calendar_import_dialog.h"
#include "gui/common/theme.h"
#include "support/dialog_driver.h"

namespace lumiro {
namespace {
using testing::DialogTest;

// A dark desktop, as a GTK platform theme with Adwaita:dark gives it, set
// before the first window exists; the former palette comes back afterwards.
class DarkDesktop {
public:
    // The current palette is copied in the initializer, before the body replaces it; saving it any
    // later would save the dark one.
    DarkDesktop() : saved_(QApplication::palette()) {
        // The one-colour constructor derives a full palette from this grey, so roles that the
        // table below does not list still get a value that suits a dark desktop.
        QPalette dark(QColor(0x35, 0x35, 0x35));
        const std::pair<QPalette::ColorRole, QColor> roles[] = {
            {QPalette::Window, QColor(0x35, 0x35, 0x35)},
            {QPalette::WindowText, QColor(0xee, 0xee, 0xec)},
            {QPalette::Base, QColor(0x2d, 0x2d, 0x2d)},
            {QPalette::AlternateBase, QColor(0x3a, 0x3a, 0x3a)},
            {QPalette::Text, QColor(0xee, 0xee, 0xec)},
            {QPalette::Button, QColor(0x3a, 0x3a, 0x3a)},
            {QPalette::ButtonText, QColor(0xee, 0xee, 0xec)},
            {QPalette::Highlight, QColor(0x15, 0x53, 0x9e)},
            {QPalette::HighlightedText, Qt::white},
            {QPalette::ToolTipBase, QColor(0x26, 0x26, 0x26)},
            {QPalette::ToolTipText, Qt::white},
            {QPalette::PlaceholderText, QColor(0x8b, 0x8e, 0x8f)},
            {QPalette::Link, QColor(0x8a, 0xb4, 0xf8)},
            {QPalette::Light, QColor(0x50, 0x50, 0x50)},
            {QPalette::Mid, QColor(0x25, 0x25, 0x25)},
            {QPalette::Dark, QColor(0x1b, 0x1b, 0x1b)},
            {QPalette::Shadow, Qt::black},
        };
        // setColor without a colour group sets the role for active, inactive and disabled widgets
        // alike.
        for (const auto& [role, colour] : roles) dark.setColor(role, colour);
        QApplication::setPalette(dark);
    }
    // The palette belongs to the whole process, so without this the tests that run afterwards
    // would be dark too.
    ~DarkDesktop() { QApplication::setPalette(saved_); }
    // A copy would put the palette back a second time, whenever it happened to be destroyed.
    DarkDesktop(const DarkDesktop&) = delete;
    DarkDesktop& operator=(const DarkDesktop&) = delete;

private:
    QPalette saved_;
};

// One row of the walk: `open` brings the window up, `name` is the object name it is then looked up
// by, and `what` labels failures. `what` and `name` are bare pointers, so their text has to
// outlive the row.
struct Window {
    const char* what;
    std::function<void()> open;
    const char* name;  // the main window when empty
    // Object names of the push buttons that must be found in the window, wholly visible, on the
    // screen and clear of one another.
    QStringList buttons;
};

// The order of the bases matters: DarkDesktop is constructed before DialogTest, so the palette is
// dark by the time the fixture makes its window, and it is destroyed after it, so the old palette
// returns once the fixture is gone.
class Look : public DarkDesktop, public DialogTest {
protected:
    // Two tasks give the tasks table rows to draw and to select; select_first_task() waits for at
    // least one.
    Look() {
        h.probe().db().add_task({.title = "Porez", .due_date = "2026-03-10"});
        h.probe().db().add_task({.title = "Kirija", .due_date = "2026-03-01"});
        h.window->show();
        // EXPECT rather than ASSERT, because ASSERT returns from the function and a constructor
        // does not allow that. Sizes and positions are dependable only once the window is exposed.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(h.window));
    }

    // Finds the window a row has opened: the main window for an empty name, otherwise a visible
    // top-level widget with that object name. Null means the row opened nothing, which the tests
    // assert on.
    QWidget* shown(const Window& w) const {
        if (!*w.name) return h.window;
        // Visibility is part of the match because a closed dialog can stay in this list until its
        // deletion is carried out.
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->objectName() == QLatin1String(w.name) && top->isVisible()) return top;
        return nullptr;
    }

    // The tasks view with its first row selected, so the details pane shows a task.
    void select_first_task() {
        h.app->show_view(View::tasks);
        auto* table = h.window->findChild<QTreeView*>("tasks_table");
        ASSERT_NE(table, nullptr);
        // The rows may arrive after the view is shown. On an empty model index(0, 0) is invalid,
        // and setting it would select nothing.
        ASSERT_TRUE(QTest::qWaitFor([table] { return table->model()->rowCount() > 0; }));
        table->setCurrentIndex(table->model()->index(0, 0));
    }

    // The main window in each view, and every dialog, the longest form first.
    std::vector<Window> windows() {
        const QStringList task_buttons = {"save_button", "cancel_button"};
        // A lambda, so the recurring task is added when its row is opened and not while the table
        // is built; the rows before it do not see the task. The id it returns goes straight to the
        // edit dialog.
        const auto recurring = [this] {
            return h.probe().db().add_task({.title = "recurring",
                                            .due_date = "2026-03-15",
                                            .is_recurring = true,
                                            .recurrence_rule = "MONTHLY",
                                            .recurrence_detail = "BYDAY=2TU;COUNT=3"});
        };
        // One row in each of two states, the second with empty title and date, so the import
        // dialog is measured with a gap in its list as well.
        const auto import_rows =
            std::vector<CalendarImportRow>{{CalendarImportRow::State::added, "Porez", "2026-04-01", ""},
                                           {CalendarImportRow::State::skipped, "", "", "?"}};
        // The first three rows must stay the dashboard and the two tasks rows, since the remaining
        // views are inserted at index 3 below.
        std::vector<Window> windows = {
            {"dashboard", [this] { h.app->show_view(View::dashboard); }, "", {"new_task_button"}},
            {"tasks",
             [this] { select_first_task(); },
             "",
             {"new_task_button", "status_open_button", "status_done_button", "complete_button", "skip_button",
              "edit_button", "delete_button"}},
            {"tasks with the undo notice",
             [this] {
                 // The same start as the row above; the click on the done button then brings up
                 // the notice, whose button is the extra name in this row's list.
                 select_first_task();
                 testing::part<QPushButton>(h.window, "status_done_button")->click();
             },
             "",
             {"new_task_button", "status_open_button", "status_done_button", "complete_button", "skip_button",
              "edit_button", "delete_button", "undo_notice_button"}},
            {"new task from the catalogue",
             [this] {
                 // The call returns with the dialog still open, so the next statement can look it
                 // up and click the radio button in it.
                 h.app->show_new_task_dialog();
                 QTest::mouseClick(testing::part<QRadioButton>(open_dialog("task_dialog"), "type_template"),
                                   Qt::LeftButton);
             },
             "task_dialog", task_buttons},
            {"recurring task", [this, recurring] { h.app->show_edit_task_dialog(recurring()); },
             "task_dialog", task_buttons},
            {"new template", [this] { h.app->show_new_template_dialog(); }, "template_dialog", task_buttons},
            {"categories",
             [this] { h.app->show_edit_categories_dialog(); },
             "categories_dialog",
             {"save_button", "cancel_button"}},
            {"delete all",
             [this] { h.app->delete_all_data(); },
             "delete_all_dialog",
             {"proceed_button", "cancel_button"}},
            {"restore",
             [this] { h.probe().backup_actions().restore_backup(); },
             "restore_dialog",
             {"restore_button", "other_file_button", "cancel_button"}},
            {"calendar export",
             [this] { h.probe().calendar_exchange().show_export_dialog(); },
             "calendar_export_dialog",
             {"export_button", "cancel_button"}},
            {"calendar import",
             [this, import_rows] {
                 (new CalendarImportDialog(
                      h.probe().dialog_context(), "kalendar.ics", import_rows,
                      [](const ImportProgress&) { return CalendarImportCount{}; }, h.window))
                     ->show();
             },
             "calendar_import_dialog",
             {"import_button", "cancel_button"}},
            {"calendar import progress",
             [this] { (new CalendarImportProgress(h.probe().dialog_context(), h.window))->show(); },
             "calendar_import_progress",
             {"cancel_button"}},
            {"performance",
             [this] { h.app->run_performance_tests(); },
             "performance_dialog",
             {"run_button", "close_button"}},
            {"test summary",
             [this] { h.app->show_test_summary_dialog(); },
             "test_summary_dialog",
             {"export_button", "close_button"}},
            {"calendar day",
             [this] {
                 // Built by hand: the day window is given its tasks by the caller, so this one
                 // need not match a row of the database.
                 TaskRow task;
                 task.id = 1;
                 task.title = "Porez";
                 task.status = "OPEN";
                 task.due_date = "2026-03-10";
                 h.app->show_day_tasks(2026, 3, 10, {task});
             },
             "day_dialog",
             {"close_button"}},
            {"empty calendar day",
             [this] { h.app->show_day_tasks(2026, 3, 11, {}); },
             "day_dialog",
             {"close_button"}},
        };
        // Every other view as it first shows, after the tasks view's rows, so
        // that a view added to the table is walked too.
        std::vector<Window> plain;
        // The dashboard and the tasks view are skipped because they have rows of their own above.
        for (const View view : all_views()) {
            if (view == View::dashboard || view == View::tasks) continue;
            // `view` is captured by value, as the lambda runs long after this loop has ended. The
            // pointer from view_name() is kept too, so that name must be null-terminated and live
            // as long as the table.
            plain.push_back(
                {view_name(view).data(), [this, view] { h.app->show_view(view); }, "", {"new_task_button"}});
        }
        // Index 3 is the first place after dashboard (0), tasks (1) and the undo notice (2), so
        // the walk finishes with the main window before it opens the first dialog. Adding or
        // removing a row at the front means changing this number.
        windows.insert(windows.begin() + 3, plain.begin(), plain.end());
        return windows;
    }

    // Delivers what is pending without waiting for time to pass. Deferred deletions are sent by
    // name because processEvents() alone may leave them queued. Handling one event can post
    // others, such as a new layout or another deletion, hence three rounds; the fixed count also
    // ends when a widget keeps posting.
    static void settle_all() {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }

    // The main window is shared by the rows and stays open; other windows are closed, and their
    // deletion is worked off here so that the next lookup by name cannot meet an old one.
    void close(QWidget* window) {
        if (window != h.window) window->close();
        settle();
        settle_all();
    }
};

// The colour most pixels have on the line just round the part: what the
// text is drawn on, since a short bold text may touch the part's own edges.
QColor ground(const QImage& shot, const QRect& part, int step) {
    // Counts the pixels of a one-pixel-wide outline lying `step` outside the part. A part of 10x4
    // at (5,5) with step 1 gives a ring of 12x6 at (4,4), which is 32 pixels. Points beyond the
    // picture are left out, and alpha is forced to opaque so that it cannot split one colour into
    // several counts.
    std::map<QRgb, int> counts;
    const QRect ring = part.adjusted(-step, -step, step, step);
    for (int y = ring.top(); y <= ring.bottom(); ++y)
        for (int x = ring.left(); x <= ring.right(); ++x)
            if ((y == ring.top() || y == ring.bottom() || x == ring.left() || x == ring.right()) &&
                shot.rect().contains(x, y))
                ++counts[shot.pixel(x, y) | 0xff000000u];
    // White is the answer when the whole ring lies outside the picture. On a tie the lower colour
    // value wins, because the map runs in ascending order and only a greater count replaces the
    // best.
    QRgb best = 0xffffffffu;
    int most = -1;
    for (const auto& [rgb, count] : counts)
        if (count > most) best = rgb, most = count;
    return QColor::fromRgb(best);
}

// Models may answer a colour role with a brush, a colour or nothing. A brush without a style and
// an invalid colour count as nothing, and the caller's palette colour is used.
QColor brush_colour(const QVariant& value, const QColor& otherwise) {
    if (value.canConvert<QBrush>() && value.value<QBrush>().style() != Qt::NoBrush)
        return value.value<QBrush>().color();
    if (value.canConvert<QColor>() && value.value<QColor>().isValid()) return value.value<QColor>();
    return otherwise;
}

// Every text the window shows, with the colour it is drawn in (read from the
// widget) and the colour under it (read from the drawn window), below 4.5:1.
// Disabled controls are exempt, as in WCAG.
QStringList faint_texts(QWidget* window) {
    QStringList faint;
    // One picture of the whole window serves all the checks, so it must be taken after the window
    // has settled. Ink is not read from it, since smoothed glyph edges blend the text colour with
    // the background.
    const QImage shot = window->grab().toImage();
    const qreal ratio = shot.devicePixelRatio();
    // `part` is in the coordinates of `w`. It is cut to what is visible of `w`, so text that is
    // scrolled out of sight is passed over instead of being compared with whatever is drawn there.
    const auto check = [&](QWidget* w, const QString& text, const QColor& ink, QRect part) {
        if (text.trimmed().isEmpty()) return;
        part = part.intersected(w->visibleRegion().boundingRect());
        if (part.isEmpty()) return;
        const QRect in_window(w->mapTo(window, part.topLeft()), part.size());
        // Widget coordinates are logical and the picture is in device pixels. At a ratio of 2, a
        // part at (10,20) of 100x16 becomes (20,40) of 200x32, and the ring lies 2 pixels out; a
        // ratio of 1.25 also rounds up to 2.
        const QRect pixels(in_window.topLeft() * ratio, in_window.size() * ratio);
        const QColor under = ground(shot, pixels, static_cast<int>(std::ceil(ratio)));
        const double contrast = theme::contrast_ratio(ink, under);
        if (contrast < 4.5)
            faint << QStringLiteral("%1 %2 \"%3\": %4 on %5 (%6:1)")
                         .arg(QLatin1String(w->metaObject()->className()), w->objectName(), text.left(30),
                              ink.name(), under.name())
                         .arg(contrast, 0, 'f', 2);
    };
    for (QWidget* w : window->findChildren<QWidget*>()) {
        // Dialogs with the main window as parent are among its children too, but they are not
        // drawn in its picture; comparing window() leaves them out.
        if (!w->isVisibleTo(window) || !w->isEnabled() || w->window() != window) continue;
        const QPalette& p = w->palette();
        const QRect all = w->rect();
        // The order of the casts counts: check boxes and radio buttons are also QAbstractButtons,
        // and a QHeaderView is also a QAbstractItemView, so the narrower type has to be asked for
        // first.
        if (auto* label = qobject_cast<QLabel*>(w)) {
            check(w, label->text(), p.color(label->foregroundRole()), label->contentsRect());
        } else if (auto* box = qobject_cast<QCheckBox*>(w)) {
            // The left 24 pixels are cut off to keep the indicator out of the sampled part.
            check(w, box->text(), p.color(box->foregroundRole()), all.adjusted(24, 0, 0, 0));
        } else if (auto* radio = qobject_cast<QRadioButton*>(w)) {
            check(w, radio->text(), p.color(radio->foregroundRole()), all.adjusted(24, 0, 0, 0));
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            // The inset of 3 keeps the ring inside the button: at a ratio of 1 it runs 2 pixels
            // from the edge, on the button's own face and not on the window around it.
            check(w, button->text(), p.color(button->foregroundRole()), all.adjusted(3, 3, -3, -3));
        } else if (auto* line = qobject_cast<QLineEdit*>(w)) {
            // The line edit inside a combo box or spin box is skipped here, because the branches
            // for those two check the same text.
            if (line->parentWidget() && (qobject_cast<QComboBox*>(line->parentWidget()) ||
                                         qobject_cast<QAbstractSpinBox*>(line->parentWidget())))
                continue;
            // An empty field shows its placeholder, which has a palette role of its own and must
            // be readable as well.
            check(w, line->text().isEmpty() ? line->placeholderText() : line->text(),
                  p.color(line->text().isEmpty() ? QPalette::PlaceholderText : QPalette::Text),
                  all.adjusted(3, 3, -3, -3));
        } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
            // An editable combo box draws its text as a field does, the others as a button does.
            // The wider cut on the right leaves out the arrow.
            check(w, combo->currentText(),
                  p.color(combo->isEditable() ? QPalette::Text : QPalette::ButtonText),
                  all.adjusted(3, 3, -24, -3));
        } else if (auto* spin = qobject_cast<QAbstractSpinBox*>(w)) {
            check(w, spin->text(), p.color(QPalette::Text), all.adjusted(3, 3, -20, -3));
        } else if (auto* edit = qobject_cast<QTextEdit*>(w)) {
            // The text is painted on the viewport, so that is the widget whose coordinates and
            // visible region count; the colour still comes from the edit's palette.
            check(edit->viewport(), edit->toPlainText(), p.color(QPalette::Text), edit->viewport()->rect());
        } else if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) {
            check(plain->viewport(), plain->toPlainText(), p.color(QPalette::Text),
                  plain->viewport()->rect());
        } else if (auto* header = qobject_cast<QHeaderView*>(w)) {
            const QAbstractItemModel* model = header->model();
            if (!model) continue;
            for (int section = 0; section < header->count(); ++section) {
                if (header->isSectionHidden(section)) continue;
                const QVariant ink = model->headerData(section, header->orientation(), Qt::ForegroundRole);
                // The position already accounts for scrolling, so it can be negative; check() then
                // cuts the cell to the visible part.
                const int at = header->sectionViewportPosition(section);
                // A horizontal section at 100, 80 wide in a header 24 high, gives a cell at
                // (103,3) of 74x18, clear of the lines between sections.
                const QRect cell =
                    header->orientation() == Qt::Horizontal
                        ? QRect(at + 3, 3, header->sectionSize(section) - 6, header->height() - 6)
                        : QRect(3, at + 3, header->width() - 6, header->sectionSize(section) - 6);
                check(header->viewport(), model->headerData(section, header->orientation()).toString(),
                      brush_colour(ink, p.color(QPalette::ButtonText)), cell);
            }
        } else if (auto* view = qobject_cast<QAbstractItemView*>(w)) {
            const QAbstractItemModel* model = view->model();
            if (!model) continue;
            const QPalette& vp = view->palette();
            // Cells are judged by the colours the model and palette name, not by pixels, so rows
            // scrolled out of view count too. The first 20 rows stand for longer tables.
            for (int row = 0; row < std::min(model->rowCount(), 20); ++row) {
                for (int column = 0; column < model->columnCount(); ++column) {
                    const QModelIndex index = model->index(row, column);
                    const QString text = index.data().toString();
                    if (text.trimmed().isEmpty()) continue;
                    // A selected cell is judged by the highlight pair, and the colours its model
                    // gives are set aside.
                    const bool selected = view->selectionModel() && view->selectionModel()->isSelected(index);
                    const QColor ink =
                        selected ? vp.color(QPalette::HighlightedText)
                                 : brush_colour(index.data(Qt::ForegroundRole), vp.color(QPalette::Text));
                    const QColor under =
                        selected ? vp.color(QPalette::Highlight)
                                 : brush_colour(index.data(Qt::BackgroundRole), vp.color(QPalette::Base));
                    // This comparison does not go through check(), so a change of the 4.5 limit
                    // has to be made in both places.
                    const double contrast = theme::contrast_ratio(ink, under);
                    if (contrast < 4.5)
                        faint << QStringLiteral("%1 cell %2,%3 \"%4\": %5 on %6 (%7:1)")
                                     .arg(view->objectName())
                                     .arg(row)
                                     .arg(column)
                                     .arg(text.left(30), ink.name(), under.name())
                                     .arg(contrast, 0, 'f', 2);
                }
            }
        }
    }
    return faint;
}

TEST_F(Look, EveryTextReadsOnADarkDesktop) {
    for (const Window& w : windows()) {
        w.open();
        settle_all();
        QWidget* window = shown(w);
        ASSERT_NE(window, nullptr) << w.what;
        QStringList faint = faint_texts(window);
        // Every page of a notebook, not only the one in front.
        for (QTabWidget* tabs : window->findChildren<QTabWidget*>()) {
            // Pages behind the front one are not visible and were passed over by the first call,
            // so each is brought forward, settled and examined. The first page is then put back,
            // leaving the main window as the next row expects it.
            if (!tabs->isVisibleTo(window)) continue;
            for (int page = 0; page < tabs->count(); ++page) {
                tabs->setCurrentIndex(page);
                settle_all();
                faint += faint_texts(window);
            }
            tabs->setCurrentIndex(0);
        }
        // The findings are gathered first and reported together, so one run lists the faint texts
        // of this window instead of stopping at the first.
        EXPECT_TRUE(faint.isEmpty()) << w.what << ":\n" << faint.join('\n').toStdString();
        close(window);
    }
}

// On the screen the offscreen platform is given (see tests/CMakeLists.txt);
// LUMIRO_LOOK_SCREEN says which one that must be, so that a platform that
// ignored its configuration could not pass the test on a large screen.
TEST_F(Look, EveryWindowAndItsButtonsFitTheScreen) {
    const QRect area = h.window->screen()->availableGeometry();
    // Without the variable the size is not checked and the test takes whatever screen there is.
    // With it, a screen of 1280 by 720 must match the text "1280x720".
    const QByteArray expected = qgetenv("LUMIRO_LOOK_SCREEN");
    if (!expected.isEmpty()) {
        ASSERT_EQ(QStringLiteral("%1x%2").arg(area.width()).arg(area.height()).toLatin1(), expected);
    }
    for (const Window& w : windows()) {
        w.open();
        settle_all();
        QWidget* window = shown(w);
        ASSERT_NE(window, nullptr) << w.what;
        // The frame is measured, not just the contents, so a title bar pushed off the screen
        // counts as a failure.
        EXPECT_TRUE(area.contains(window->frameGeometry()))
            << w.what << " lies at " << window->frameGeometry().x() << "," << window->frameGeometry().y()
            << " " << window->frameGeometry().width() << "x" << window->frameGeometry().height();
        // A minimum larger than the screen could not be shrunk to fit, even if the window happened
        // to be shown smaller.
        EXPECT_LE(window->minimumWidth(), area.width()) << w.what;
        EXPECT_LE(window->minimumHeight(), area.height()) << w.what;
        // What the layouts need has room in the window as shown, so none squeezes its parts over each other.
        EXPECT_LE(window->minimumSizeHint().height(), window->height()) << w.what;
        EXPECT_LE(window->minimumSizeHint().width(), window->width()) << w.what;
        std::vector<std::pair<QString, QRect>> placed;
        for (const QString& name : w.buttons) {
            auto* button = window->findChild<QPushButton*>(name);
            ASSERT_NE(button, nullptr) << w.what << " " << name.toStdString();
            // Global coordinates put buttons with different parents on one scale, so they can be
            // compared with the screen, the window and one another.
            const QRect on_screen(button->mapToGlobal(QPoint(0, 0)), button->size());
            EXPECT_TRUE(button->isVisible()) << w.what << " " << name.toStdString();
            EXPECT_TRUE(area.contains(on_screen)) << w.what << " " << name.toStdString();
            EXPECT_TRUE(window->geometry().contains(on_screen)) << w.what << " " << name.toStdString();
            // Never scrolled away: the buttons are not part of the scrolled form.
            for (QWidget* up = button->parentWidget(); up && up != window; up = up->parentWidget())
                EXPECT_EQ(qobject_cast<QScrollArea*>(up), nullptr) << w.what << " " << name.toStdString();
            // visibleRegion() lacks what a parent clips away, so a button cut off at an edge has a
            // smaller box here than its own rectangle.
            EXPECT_EQ(button->visibleRegion().boundingRect(), button->rect())
                << w.what << " " << name.toStdString();
            // Not squeezed below the height its text and padding need.
            EXPECT_GE(button->height(), button->sizeHint().height()) << w.what << " " << name.toStdString();
            placed.push_back({name, on_screen});
        }
        // Compares each pair once: the eight buttons of the undo notice row make 28 comparisons.
        // Buttons that merely touch, one ending at x 79 and the next starting at 80, do not
        // intersect.
        for (std::size_t i = 0; i < placed.size(); ++i)
            for (std::size_t j = i + 1; j < placed.size(); ++j)
                EXPECT_FALSE(placed[i].second.intersects(placed[j].second))
                    << w.what << ": " << placed[i].first.toStdString() << " overlaps "
                    << placed[j].first.toStdString();
        close(window);
    }
}

TEST_F(Look, TheDayWindowStaysWithTheMainWindowOverItsMiddle) {
    // Smaller than the screen, so that the day window can lie over its middle.
    h.window->setMinimumSize(0, 0);
    h.window->resize(700, 560);
    h.window->move(60, 40);
    settle_all();
    // Both forms of the day window are placed, with a task and without, since their contents and
    // so their sizes may differ.
    for (const bool empty : {false, true}) {
        TaskRow task;
        task.id = 1;
        task.title = "Porez";
        h.app->show_day_tasks(2026, 3, 10, empty ? std::vector<TaskRow>{} : std::vector<TaskRow>{task});
        settle_all();
        QWidget* day = open_dialog("day_dialog");
        ASSERT_NE(day, nullptr);
        // With a parent it goes when the main window goes, yet it is a window of its own and does
        // not block the main one. The transient parent is what tells the window system that the
        // two belong together.
        EXPECT_EQ(day->parentWidget(), h.window.data());
        EXPECT_TRUE(day->isWindow());
        EXPECT_FALSE(day->isModal());
        ASSERT_NE(day->windowHandle(), nullptr);
        EXPECT_EQ(day->windowHandle()->transientParent(), h.window->windowHandle());
        // Placed when shown, then fitted again once its frame is known: slow builds see the second step late.
        const auto off = [&] { return day->frameGeometry().center() - h.window->frameGeometry().center(); };
        // Waits in steps of 20 ms, for 5 seconds at most, and stops as soon as the centres agree.
        // Halving an odd size can shift a centre by a pixel in each direction, which is why a
        // distance of 1 + 1 = 2 is accepted.
        for (int waited = 0; off().manhattanLength() > 2 && waited < 5000; waited += 20) QTest::qWait(20);
        EXPECT_LE(off().manhattanLength(), 2) << off().x() << "," << off().y();
        day->close();
        // The first day window has to be out of the way before the second round looks for
        // "day_dialog" again.
        settle();
    }
}

}  // namespace
}  // namespace lumiro
