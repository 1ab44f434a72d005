// lumiro-screenshots: fills a temporary folder with demo data, starts the
// program there once per language and saves a picture of every view and of
// the main dialogs. Meant for the offscreen platform (scripts/screenshots).
//
//   lumiro-screenshots [--dark] [--tag TAG] OUTPUT_FOLDER [LANGUAGE...]
//
// Without languages, all five. --dark starts from a dark desktop palette;
// --tag goes into the names (LANGUAGE-TAG-VIEW.png), e.g. for a set taken
// with QT_SCALE_FACTOR=1.5. --dark alone tags the pictures "dark".
#include <QAbstractItemModel>
#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QTreeView>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/store/demo_data_generator.h"
#include "core/texts/localization.h"
#include "gui/calendar/calendar_view.h"
#include "gui/calendar_files/calendar_exchange.h"
#include "gui/common/app_icon.h"
#include "gui/common/date_picker.h"
#include "gui/common/prompts.h"
#include "gui/common/qt_translations.h"
#include "gui/common/theme.h"
#include "gui/frame/frame_probe.h"
#include "gui/frame/lumiro_app.h"
#include "gui/tasks/tasks_view.h"

namespace lumiro {
namespace {

// Nothing may wait for a click here: boxes are written to standard error
// and every question is answered no.
class SilentPrompts : public Prompts {
public:
    // The three box methods differ only in the kind they hand to say. They return at once, so the
    // caller carries on as if the box had been closed.
    void info(const QString& title, const QString& text) override { say("info", title, text); }
    void warning(const QString& title, const QString& text) override { say("warning", title, text); }
    void error(const QString& title, const QString& text) override { say("error", title, text); }
    // The default answer is ignored: a question whose default is yes gets false here as well.
    bool ask_yes_no(const QString&, const QString&, DefaultAnswer = DefaultAnswer::no) override {
        return false;
    }
    // -1 is no index into the list of options, just as the empty optionals below stand for a file
    // or password dialog left without an answer.
    int choose(const QString&, const QString&, const QStringList&) override { return -1; }
    std::optional<QString> open_file(const FileDialogRequest&) override { return std::nullopt; }
    std::optional<QString> save_file(const FileDialogRequest&) override { return std::nullopt; }
    std::optional<QString> ask_password(const QString&, const QString&) override { return std::nullopt; }

private:
    static void say(const char* kind, const QString& title, const QString& text) {
        // Goes to standard error, so it stays apart from the list of saved pictures that save
        // prints on standard output.
        std::cerr << "  (" << kind << ") " << title.toStdString() << ": " << text.toStdString() << '\n';
    }
};

// Lets the event loop lay out and paint for a while, and deletes closed windows.
void pause(int milliseconds = 150) {
    // Measures real time rather than counting rounds, so slow painting uses up the wait instead of
    // prolonging it. The time is a minimum: a round begun at 149 of 150 ms still runs to its end.
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) {
        // Handles pending events for up to 20 ms and returns sooner when there are none. The short
        // sleep after it keeps the waiting loop from occupying the processor.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    // The tool never enters exec(), and processEvents alone leaves deleteLater() requests pending
    // in that case. Sending them by hand gets rid of closed windows before the next one is looked
    // for. A pointer to a closed dialog must therefore not be used after a pause.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Takes the whole set of pictures for one language. The output folder has to be an absolute path,
// because run changes the working directory before the first picture is saved.
class Shooter {
public:
    Shooter(const QDir& output, std::string language, QString tag)
        : output_(output), language_(std::move(language)), tag_(std::move(tag)) {}

    bool save(const QPixmap& picture, const char* name) {
        // With language "de", tag "dark" and name "tasks" the file is "de-dark-tasks.png"; with an
        // empty tag the extra hyphen goes too and it is "de-tasks.png".
        const QString prefix = QString::fromStdString(language_) + (tag_.isEmpty() ? QString() : u'-' + tag_);
        // Both places are filled by one arg call, so a "%2" inside a tag is kept as text and not
        // replaced in a second pass.
        const QString path = output_.filePath(QStringLiteral("%1-%2.png").arg(prefix, QLatin1String(name)));
        // Highest compression: the pictures live in the repository.
        if (!picture.save(path, "PNG", 0)) {
            std::cerr << "cannot write " << path.toStdString() << '\n';
            return false;
        }
        std::cout << "  " << path.toStdString() << '\n';
        return true;
    }

    // Returns false when the set-up fails or a picture could not be taken or written. A failed
    // picture does not stop the ones after it.
    bool run();

private:
    QWidget* open_window(QMainWindow* window, const char* name) {
        // The dialog has just been asked for; this gives it time to be shown and laid out before
        // the search.
        pause();
        // Several dialogs share a name, task_dialog for instance, and a closed one may still be a
        // child of the window. Asking for a visible direct child finds the one that is open now.
        for (QWidget* child : window->findChildren<QWidget*>(QLatin1String(name), Qt::FindDirectChildrenOnly))
            if (child->isVisible()) return child;
        std::cerr << "no window " << name << '\n';
        return nullptr;
    }

    bool shoot_and_close(QWidget* dialog, const char* name) {
        // Accepts the null that open_window returns, so the two calls can be nested; a dialog that
        // did not appear then counts as a failed picture.
        if (!dialog) return false;
        pause();
        // The picture is taken before close, while the dialog is still shown. The result is kept
        // so that the dialog is closed even when saving fails; otherwise it would still be open
        // for the next pictures.
        const bool saved = save(dialog->grab(), name);
        dialog->close();
        // Lets a dialog that deletes itself on closing disappear here. The caller must not touch
        // the pointer afterwards.
        pause(50);
        return saved;
    }

    QDir output_;
    std::string language_;
    QString tag_;
};

// What a dark desktop theme hands a program: every role of the palette dark,
// so whatever the window does not colour itself shows as it would there.
QPalette dark_palette() {
    const QColor window(0x2b, 0x2d, 0x31), base(0x1e, 0x1f, 0x22), text(0xe6, 0xe6, 0xe6);
    const QColor disabled(0x80, 0x80, 0x80), accent(0x3d, 0x8e, 0xd9);
    QPalette palette;
    // setColor without a colour group sets the active, inactive and disabled colours together. The
    // disabled exceptions at the end must come after these calls, or they would be overwritten.
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, window);
    palette.setColor(QPalette::ToolTipBase, base);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, disabled);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, window);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, Qt::white);
    // The bevel colours are derived from the window colour, so they follow when it changes.
    // lighter and darker scale the HSV value, which is 49 for this colour: Light comes to about
    // 73, Midlight 61, Mid 39 and Dark 33.
    palette.setColor(QPalette::Light, window.lighter(150));
    palette.setColor(QPalette::Midlight, window.lighter(125));
    palette.setColor(QPalette::Mid, window.darker(125));
    palette.setColor(QPalette::Dark, window.darker(150));
    palette.setColor(QPalette::Shadow, Qt::black);
    palette.setColor(QPalette::Highlight, accent);
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, accent.lighter(130));
    palette.setColor(QPalette::LinkVisited, accent.lighter(110));
    // Only the disabled group is changed here, so greyed-out text stays distinguishable from
    // active text on the dark background.
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, disabled);
    return palette;
}

bool Shooter::run() {
    // The folder and all it holds are removed when this object goes out of scope.
    QTemporaryDir folder;
    if (!folder.isValid()) return false;
    const QString previous = QDir::currentPath();
    // The settings file and the database below are named by relative paths, so the folder has to
    // be current before either is written.
    QDir::setCurrent(folder.path());
    // Puts the old working directory back on every way out, including the early returns. Being
    // declared after folder, it is destroyed first, so the process has left the temporary folder
    // before that is removed.
    struct Restore {
        QString path;
        ~Restore() { QDir::setCurrent(path); }
    } restore{previous};

    {
        // The inner block closes the file, and so flushes it, before the program is started and
        // reads its language.
        QFile settings(QStringLiteral("app_settings.json"));
        if (!settings.open(QIODevice::WriteOnly)) return false;
        // The language goes into the JSON text without escaping. main lets only supported language
        // codes get this far.
        settings.write(
            QStringLiteral("{\n  \"language\": \"%1\"\n}\n").arg(QString::fromStdString(language_)).toUtf8());
    }
    {
        // The same data for every language, so the pictures compare.
        DemoOverrides sizes;
        sizes.num_people = 12;
        sizes.num_categories = 10;
        sizes.num_templates = 40;
        sizes.num_tasks = 160;
        sizes.seed = 20260310;
        // Takes the generator's progress messages, which are not printed.
        std::ostringstream progress;
        // The block also ends the generator's life before LumiroApp is created, so it is finished
        // with the database by then.
        DemoDataGenerator generator("lumiro.db", &progress, sizes);
        generator.generate_all();
    }

    // Created outside the block that holds app and deleted after it, so the window outlives the
    // app object that was given it.
    auto* window = new QMainWindow();
    bool ok = true;
    {
        LumiroApp app(window, std::make_unique<SilentPrompts>(), [] { return std::optional<std::string>{}; });
        const FrameProbe probe(app);
        window->show();
        pause(300);
        // &= does not short-circuit, so the call on the right is made even when ok is already
        // false. With && the first failure would suppress all later pictures.
        ok &= save(window->grab(), "dashboard");

        app.show_view(View::tasks);
        pause();
        // Stays empty when the list has no rows. The undo, date picker and edit pictures are then
        // left out without counting as failures.
        std::optional<std::int64_t> selected;
        if (probe.tasks_view()->table() && probe.tasks_view()->table()->model()->rowCount() > 0) {
            // A dated task a little way down the list, so its details and its
            // calendar have something to show.
            const QAbstractItemModel* rows = probe.tasks_view()->table()->model();
            // Row 0 is the fallback when the list shows fewer than three dated tasks.
            int row = 0;
            for (int candidate = 0, dated = 0; candidate < rows->rowCount(); ++candidate) {
                // The counter goes up only when the text in column 0 parses as a date. With dates
                // in rows 0, 2 and 5, dated reaches 3 at row 5 and that row is taken.
                if (read_iso_date(rows->index(candidate, 0).data().toString().toStdString()) &&
                    ++dated == 3) {
                    row = candidate;
                    break;
                }
            }
            const QModelIndex index = rows->index(row, 0);
            // Makes the row current and selected in one step, replacing any earlier selection. The
            // pause lets the view react before the app is asked which task is selected.
            probe.tasks_view()->table()->selectionModel()->setCurrentIndex(
                index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            pause();
            selected = app.selected_task_id();
        }
        ok &= save(window->grab(), "tasks");

        // A change and the notice that offers to take it back, then taken back.
        if (selected) {
            if (const auto task = probe.db().get_task(*selected)) {
                // The completion runs through the history and not straight on the database, so
                // that undo_last_change has something to take back. The picture has to fall
                // between the two, while the notice is on show.
                probe.history().perform(probe.history().name("undo_task_completed", task->title),
                                        [&] { probe.db().complete_task(task->id); });
                pause();
                ok &= save(window->grab(), "tasks-undo");
                app.undo_last_change();
                // The notice of the undo would stand over the next pictures.
                probe.undo_controls()->notice()->hide();
            }
        }

        app.show_view(View::calendar);
        pause();
        ok &= save(window->grab(), "calendar");

        app.show_view(View::settings);
        pause();
        // The pages are looked up by object name. A page that is not found is passed over without
        // lowering ok, unlike a dialog that does not open.
        if (auto* notebook = window->findChild<QTabWidget*>(QStringLiteral("settings_notebook"))) {
            notebook->setCurrentIndex(0);
            pause();
            ok &= save(window->grab(), "settings-people");
            // Indexes start at 0, so count() - 1 is the last page, however many there are.
            notebook->setCurrentIndex(notebook->count() - 1);
            pause();
            ok &= save(window->grab(), "settings-catalog");
            if (auto* backup = notebook->findChild<QWidget*>(QStringLiteral("backup_tab"))) {
                notebook->setCurrentWidget(backup);
                pause();
                ok &= save(window->grab(), "settings-backup");
                // The call must return while the dialog is still open, because open_window looks
                // for it afterwards. A dialog that ran its own event loop here would wait for a
                // click that never comes. The same holds for the other dialogs opened below.
                probe.calendar_exchange().show_export_dialog();
                ok &= shoot_and_close(open_window(window, "calendar_export_dialog"), "calendar-export");
            }
            if (auto* reminders = notebook->findChild<QWidget*>(QStringLiteral("reminders_tab"))) {
                notebook->setCurrentWidget(reminders);
                pause();
                ok &= save(window->grab(), "settings-reminders");
            }
            if (auto* sync = notebook->findChild<QWidget*>(QStringLiteral("sync_tab"))) {
                notebook->setCurrentWidget(sync);
                pause();
                ok &= save(window->grab(), "settings-sync");
            }
            if (auto* tests = notebook->findChild<QWidget*>(QStringLiteral("test_tab"))) {
                notebook->setCurrentWidget(tests);
                pause();
                ok &= save(window->grab(), "settings-test");
            }
        }
        app.show_test_summary_dialog();
        ok &= shoot_and_close(open_window(window, "test_summary_dialog"), "test-summary");

        app.show_view(View::tasks);
        pause();
        app.show_new_task_dialog();
        QWidget* dialog = open_window(window, "task_dialog");
        ok &= shoot_and_close(dialog, "task-new");

        // A recurring task with every part of its repeat section in use.
        app.show_new_task_dialog();
        dialog = open_window(window, "task_dialog");
        if (dialog) {
            // Indexes count from 0, so 4 in the weekday box is the fifth entry. A box that is not
            // found is skipped and the picture is still taken.
            const auto pick = [dialog](const char* name, int index) {
                if (auto* box = dialog->findChild<QComboBox*>(QLatin1String(name)))
                    box->setCurrentIndex(index);
            };
            if (auto* recurring = dialog->findChild<QCheckBox*>(QStringLiteral("recurring_check")))
                recurring->setChecked(true);
            pick("repeat_preset", 3);   // the n-th weekday
            pick("repeat_ordinal", 4);  // the last
            pick("repeat_weekday", 4);  // Friday
            pick("repeat_shift", 2);
            pick("repeat_ends", 2);  // on a date
            if (auto* until = dialog->findChild<QLineEdit*>(QStringLiteral("repeat_until")))
                until->setText(QStringLiteral("2027-12-31"));
        }
        ok &= shoot_and_close(dialog, "task-repeat");

        if (selected) {
            app.show_edit_task_dialog(*selected);
            dialog = open_window(window, "task_dialog");
            // dialog may be null here, hence the test before findChild. Without a template name
            // the search takes the first date picker it finds in the dialog.
            if (auto* picker = dialog ? dialog->findChild<DatePickerButton*>() : nullptr) {
                // The dialog with its calendar open, painted together as the user sees them.
                picker->open_popup();
                pause();
                if (QCalendarWidget* popup = picker->popup()) {
                    // grab paints only the dialog and its child widgets, so a calendar in a window
                    // of its own has to be painted on top.
                    QPixmap picture = dialog->grab();
                    QPainter painter(&picture);
                    // Turns the calendar's corner into dialog coordinates by way of the screen: a
                    // dialog at (100, 80) and a calendar at (140, 300) give (40, 220). Whatever
                    // reaches beyond the dialog's edge is cut off, as the picture keeps the
                    // dialog's size.
                    painter.drawPixmap(dialog->mapFromGlobal(popup->mapToGlobal(QPoint(0, 0))),
                                       popup->grab());
                    // The painter has to let go of the pixmap before it is saved.
                    painter.end();
                    ok &= save(picture, "task-date-picker");
                    // Closed before the dialog is photographed again for the plain edit picture.
                    popup->close();
                }
            }
            ok &= shoot_and_close(dialog, "task-edit");
        }

        const std::vector<TaskTemplate> templates = probe.db().get_templates();
        if (!templates.empty()) {
            app.show_edit_template_dialog(templates.front().id);
            ok &= shoot_and_close(open_window(window, "template_dialog"), "template");
        }

        app.show_edit_categories_dialog();
        ok &= shoot_and_close(open_window(window, "categories_dialog"), "categories");

        // Despite the name, what is expected here is a dialog that asks first. It is closed
        // without pressing anything in it, and the day picture after it still reads the tasks from
        // the database.
        app.delete_all_data();
        ok &= shoot_and_close(open_window(window, "delete_all_dialog"), "delete-all");

        // The busiest day of the month on show.
        app.show_view(View::calendar);
        pause();
        // Keyed by day of the month, and ordered, which decides ties below.
        std::map<int, std::vector<TaskRow>> by_day;
        // The rows are taken by non-const reference because matching ones are moved into the map.
        for (TaskRow& task : probe.db().get_task_rows()) {
            if (task.due_date.empty()) continue;
            const auto date = read_iso_date(task.due_date);
            // The chrono month and day convert only to unsigned and only explicitly, hence the
            // double casts before comparing with the view's int values.
            if (date && static_cast<int>(date->year()) == probe.calendar_view()->year() &&
                static_cast<int>(static_cast<unsigned>(date->month())) == probe.calendar_view()->month())
                by_day[static_cast<int>(static_cast<unsigned>(date->day()))].push_back(std::move(task));
        }
        int busiest = 1;
        std::size_t most = 0;
        for (const auto& [day, tasks] : by_day) {
            // The strict comparison keeps the earlier of two equally full days: with 2 tasks on
            // the 3rd and 4 each on the 9th and 17th, the 9th wins. Without any dated task in the
            // month, day 1 is shown with an empty list.
            if (tasks.size() > most) {
                busiest = day;
                most = tasks.size();
            }
        }
        app.show_day_tasks(probe.calendar_view()->year(), probe.calendar_view()->month(), busiest,
                           by_day[busiest]);
        ok &= shoot_and_close(open_window(window, "day_dialog"), "calendar-day");
    }
    // By now app and probe are gone; only the bare window is left to delete.
    delete window;
    pause(50);
    return ok;
}

}  // namespace
}  // namespace lumiro

int main(int argc, char** argv) {
    lumiro::theme::prefer_colour_emoji();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Lumiro"));
    QApplication::setWindowIcon(lumiro::app_icon());
    bool dark = false;
    QString tag;
    int first = 1;
    // Options come first and end at the first argument that is not one. For "--dark --tag big out
    // de" first stops at 4, the output folder, and the languages start at 5.
    for (; first < argc; ++first) {
        const std::string option = argv[first];
        if (option == "--dark") {
            // Only noted here. The palette needs the QApplication and the tag name depends on
            // whether --tag follows, so both wait until the options are read.
            dark = true;
        } else if (option == "--tag" && first + 1 < argc && argv[first + 1][0] != '\0' &&
                   !std::strchr(argv[first + 1], '/')) {
            // ++first steps onto the value and the loop's own ++ past it. A missing or empty tag,
            // or one with a slash, which would point into another folder, does not get here: the
            // loop stops at "--tag" itself and the check below prints the usage.
            tag = QString::fromLocal8Bit(argv[++first]).left(32);
        } else {
            break;
        }
    }
    // Also catches unknown options, as they end the loop and start with a hyphen.
    if (first >= argc || argv[first][0] == '-') {
        std::cerr << "usage: lumiro-screenshots [--dark] [--tag TAG] OUTPUT_FOLDER [LANGUAGE...]\n";
        return 2;
    }
    if (dark) {
        // Before the first window: every widget starts from it.
        QApplication::setPalette(lumiro::dark_palette());
        if (tag.isEmpty()) tag = QStringLiteral("dark");
    }
    // Made absolute now, because run switches to a temporary folder and a relative path would lead
    // there.
    QDir output(QDir(QString::fromLocal8Bit(argv[first])).absolutePath());
    // Creates missing parent folders too and succeeds when the folder already exists.
    if (!output.mkpath(QStringLiteral("."))) {
        std::cerr << "cannot create " << argv[first] << '\n';
        return 1;
    }
    std::vector<std::string> languages;
    for (int i = first + 1; i < argc; ++i) languages.emplace_back(argv[i]);
    if (languages.empty()) languages = {"sr", "en", "de", "es", "zh"};

    bool ok = true;
    for (const std::string& language : languages) {
        // Checked language by language, so pictures of the languages before an unknown one have
        // already been saved when the tool stops with status 2.
        if (!lumiro::Localization::is_supported(language)) {
            std::cerr << "unknown language " << language << '\n';
            return 2;
        }
        std::cout << language << ":\n";
        // Comes before run, which creates the window, so that its widgets are built with the right
        // translations installed.
        lumiro::install_qt_translations(language);
        ok &= lumiro::Shooter(output, language, tag).run();
    }
    return ok ? 0 : 1;
}
