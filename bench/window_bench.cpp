// The window at scale, offscreen, timed from the user's action to the first
// screen of rows painted. The parent starts this program again as a child
// per run and measures process start to the dashboard painted; the child
// drives the window only as a user would (widgets found by object name,
// clicks and keys) and reports on stdout.
//
//   window_bench                      all sizes, a markdown table on stdout
//   window_bench --child DIR [--start-only]
//   window_bench --pair OTHER [SIZE [RUNS]]
//                                     process start to dashboard of this
//                                     build's program (lumiro, as a user
//                                     starts it) and of OTHER (an older
//                                     window_bench's child, or a lumiro),
//                                     started in turn
#include <sys/resource.h>

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <vector>

#include "bench_data.h"
#include "core/store/database.h"
#include "gui/frame/lumiro_app.h"
#include "gui/tasks/task_table_model.h"

namespace {
using namespace lumiro;

// What the user types into the search box, one key at a time.
constexpr const char* kSearchWord = "dokument";
// A steady typist: a key every 200 ms.
constexpr int kKeyIntervalMs = 200;
// How many rows from the top a screen of results is checked by.
constexpr int kCheckedRows = 20;

QElapsedTimer g_clock;

double now_ms() {
    return static_cast<double>(g_clock.nsecsElapsed()) / 1e6;
}

void report(const char* name, double value) {
    std::printf("%s %.3f\n", name, value);
    std::fflush(stdout);
}

bool within(const QObject* object, const char* name) {
    for (; object; object = object->parent()) {
        if (object->objectName() == QLatin1String(name)) return true;
    }
    return false;
}

// One finished paint of the tasks table: when, how many rows the table had
// and whether the rows on screen had their text.
struct Paint {
    double at;
    int rows;
    bool filled;
    bool at_end;
    // The tasks of the first rows, from the top of the list.
    std::vector<std::int64_t> first_ids;
};

// Sees every event delivered, so that a paint is timed when it has finished.
class Watcher : public QApplication {
public:
    using QApplication::QApplication;

    std::vector<Paint> table_paints;
    bool dashboard_painted = false;
    double longest_gap = 0;

    bool notify(QObject* receiver, QEvent* event) override {
        const bool paint = event->type() == QEvent::Paint;
        const bool result = QApplication::notify(receiver, event);
        if (paint) after_paint(receiver);
        return result;
    }

    // A 1 ms heartbeat: the longest time between two of its turns is the
    // longest the window did not answer.
    void start_heartbeat() {
        heartbeat_.setTimerType(Qt::PreciseTimer);
        heartbeat_.setInterval(1);
        QObject::connect(&heartbeat_, &QTimer::timeout, [this] { beat(); });
        heartbeat_.start();
        last_beat_ = now_ms();
    }
    void reset_gap() {
        beat();
        longest_gap = 0;
    }
    void beat() {
        const double at = now_ms();
        longest_gap = std::max(longest_gap, at - last_beat_);
        last_beat_ = at;
        if (on_beat) on_beat();
    }
    std::function<void()> on_beat;

private:
    QTimer heartbeat_;
    double last_beat_ = 0;

    void after_paint(QObject* receiver) {
        if (within(receiver, "dashboard_view")) dashboard_painted = true;
        auto* widget = qobject_cast<QWidget*>(receiver);
        auto* table = widget ? qobject_cast<QTreeView*>(widget->parentWidget()) : nullptr;
        if (!table || table->viewport() != widget || table->objectName() != QLatin1String("tasks_table"))
            return;
        QAbstractItemModel* model = table->model();
        const int rows = model ? model->rowCount() : 0;
        bool filled = rows == 0;
        if (rows > 0) {
            const QModelIndex top = table->indexAt(QPoint(1, 1));
            filled = top.isValid() && !model->index(top.row(), 1).data().toString().isEmpty();
        }
        const QScrollBar* bar = table->verticalScrollBar();
        bool at_end = false;
        if (rows > 0 && bar->value() == bar->maximum()) {
            const QModelIndex last = model->index(rows - 1, 1);
            at_end = table->visualRect(last).intersects(widget->rect()) && !last.data().toString().isEmpty();
        }
        std::vector<std::int64_t> first_ids;
        if (auto* tasks = qobject_cast<TaskTableModel*>(model); tasks && bar->value() == 0) {
            for (int row = 0; row < std::min(rows, kCheckedRows); ++row)
                first_ids.push_back(tasks->task_id(row).value_or(-1));
        }
        table_paints.push_back({now_ms(), rows, filled, at_end, std::move(first_ids)});
    }
};

Watcher* watcher() {
    return static_cast<Watcher*>(QCoreApplication::instance());
}

void spin_for(double milliseconds) {
    const double until = now_ms() + milliseconds;
    while (now_ms() < until) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

// Spins until a painted screen of the tasks table satisfies `done`, and
// gives the time of that paint, or nothing after `limit_ms`.
std::optional<double> wait_for_screen(double since, const std::function<bool(const Paint&)>& done,
                                      double limit_ms = 30000) {
    std::size_t seen = 0;
    const double until = now_ms() + limit_ms;
    for (;;) {
        auto& paints = watcher()->table_paints;
        for (; seen < paints.size(); ++seen) {
            if (paints[seen].at >= since && done(paints[seen])) return paints[seen].at;
        }
        if (now_ms() >= until) return std::nullopt;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
}

template <typename T>
T* find(QWidget* root, const char* name) {
    T* found = root->findChild<T*>(QLatin1String(name));
    if (!found) {
        std::fprintf(stderr, "window_bench: no %s in the window\n", name);
        std::exit(3);
    }
    return found;
}

// A filter box, under whichever of its two names the window gives it.
QComboBox* find_box(QWidget* root, const char* name) {
    if (auto* box = root->findChild<QComboBox*>(QLatin1String(name))) return box;
    return find<QComboBox>(root, (std::string(name) + "_box").c_str());
}

void click(QWidget* widget) {
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, widget->rect().center());
}

// What the window manager does when the user clicks into a window; the
// offscreen platform has none, so the window is asked to take the focus.
void activate(QWidget* window) {
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window))
        std::fprintf(stderr, "window_bench: the window is not active\n");
}

int child(const QString& folder, bool start_only) {
    QDir::setCurrent(folder);
    auto* window = new QMainWindow();
    LumiroApp app(window);
    window->show();
    if (!QTest::qWaitForWindowExposed(window)) return 1;
    const QDeadlineTimer painted(10000);
    while (!watcher()->dashboard_painted && !painted.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    std::printf("shown\n");
    std::fflush(stdout);
    if (start_only) return 0;

    activate(window);
    watcher()->start_heartbeat();
    spin_for(200);  // the start's own backup check finishes off the interface thread

    // Counts the screens must show, from a store of the bench's own, read
    // after the measurements so that they find nothing read before them; the
    // one open task saved on the way is taken off the earlier counts.
    std::vector<std::function<void()>> checks;
    bool counts_hold = true;
    const auto expect_rows = [&](const char* what, int shown,
                                 const std::function<std::int64_t(Database&)>& count) {
        checks.push_back([=, &counts_hold] {
            Database store("lumiro.db");
            const std::int64_t wanted = count(store);
            if (wanted != shown) {
                std::fprintf(stderr, "window_bench: %s showed %d rows, the store has %lld\n", what, shown,
                             static_cast<long long>(wanted));
                counts_hold = false;
            }
        });
    };

    // Switching to the tasks view.
    double start = now_ms();
    click(find<QAbstractButton>(window, "nav_tasks"));
    auto shown = wait_for_screen(start, [](const Paint& p) { return p.rows > 0 && p.filled; });
    if (shown) report("tasks_view_switch_ms", *shown - start);
    auto* table = find<QTreeView>(window, "tasks_table");
    expect_rows("the tasks view", table->model()->rowCount(),
                [](Database& db) { return db.count_task_rows() - 1; });
    spin_for(100);

    // Scrolling to the end: a row is clicked, then Ctrl+End.
    click(table->viewport());
    spin_for(100);
    start = now_ms();
    QTest::keyClick(table, Qt::Key_End, Qt::ControlModifier);
    shown = wait_for_screen(start, [](const Paint& p) { return p.at_end; });
    if (shown) report("scroll_to_end_ms", *shown - start);
    spin_for(100);

    // A filter change: the status box, reached with Tab, moved to "open" with
    // the arrow key.
    QComboBox* status = find_box(window, "status_filter");
    const int rows_before = table->model()->rowCount();
    start = now_ms();
    QTest::keyClick(status, Qt::Key_Down);
    shown =
        wait_for_screen(start, [rows_before](const Paint& p) { return p.rows != rows_before && p.filled; });
    if (shown) report("filter_change_ms", *shown - start);
    expect_rows("the open tasks", table->model()->rowCount(), [](Database& db) {
        return db.count_task_rows({.status_filter = std::string(FILTER_STATUS_OPEN)}) - 1;
    });
    spin_for(100);

    // A new task saved while the open tasks are listed; the time the
    // confirmation waits for the user is not counted.
    click(find<QAbstractButton>(window, "new_task_button"));
    spin_for(100);
    QWidget* dialog = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->isVisible() && top->objectName() == QLatin1String("task_dialog")) dialog = top;
    }
    if (!dialog) dialog = find<QWidget>(window, "task_dialog");
    auto* title = find<QLineEdit>(dialog, "title_entry");
    click(title);
    QTest::keyClicks(title, "Benchmark obligation");
    const int rows_unsaved = table->model()->rowCount();
    double confirmation_up = -1, confirmation_closed = -1;
    watcher()->on_beat = [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || confirmation_up >= 0) return;
        confirmation_up = now_ms();
        QTimer::singleShot(0, box, [box, &confirmation_closed] {
            confirmation_closed = now_ms();
            QTest::keyClick(box, Qt::Key_Enter);
        });
    };
    start = now_ms();
    click(find<QAbstractButton>(dialog, "save_button"));
    shown =
        wait_for_screen(start, [rows_unsaved](const Paint& p) { return p.rows != rows_unsaved && p.filled; });
    watcher()->on_beat = nullptr;
    if (shown) {
        const double waiting =
            confirmation_up >= 0 && confirmation_closed >= 0 ? confirmation_closed - confirmation_up : 0;
        report("after_save_ms", *shown - start - waiting);
    }
    expect_rows("the open tasks after a save", table->model()->rowCount(), [](Database& db) {
        return db.count_task_rows({.status_filter = std::string(FILTER_STATUS_OPEN)});
    });
    spin_for(100);

    // Searching: a click into the box, then one key at a time.
    auto* entry = find<QLineEdit>(window, "search_entry");
    activate(window);
    click(entry);
    spin_for(100);
    double worst_key = 0;
    const QString word = QString::fromLatin1(kSearchWord);
    double last_key = 0;
    for (const QChar key : word) {
        watcher()->reset_gap();
        last_key = now_ms();
        QTest::keyClick(entry, key.toLatin1());
        spin_for(std::max(0.0, kKeyIntervalMs - (now_ms() - last_key)));
        watcher()->beat();
        worst_key = std::max(worst_key, watcher()->longest_gap);
    }
    // After the last key: every screen until the table has been still for a
    // second, the longest the window stood still on the way, and then the
    // first screen of exactly the last query's results: their count and the
    // tasks of the first rows, in order (read only now, so as not to warm the
    // file for the window). A screen of an earlier prefix with the same count
    // is not taken for it.
    watcher()->reset_gap();
    const std::size_t paints_before = watcher()->table_paints.size();
    double last_paint = now_ms();
    const double give_up = now_ms() + 10000;
    while (now_ms() < give_up) {
        spin_for(50);
        if (watcher()->table_paints.size() > paints_before) last_paint = watcher()->table_paints.back().at;
        if (watcher()->table_paints.size() > paints_before && now_ms() - last_paint > 1000) break;
    }
    watcher()->beat();
    worst_key = std::max(worst_key, watcher()->longest_gap);
    std::optional<double> results;
    {
        Database counting("lumiro.db");
        const std::int64_t wanted = counting.count_search_task_rows(kSearchWord);
        std::vector<std::int64_t> wanted_ids;
        for (const TaskRow& row : counting.search_task_rows_window(kSearchWord, 0, kCheckedRows))
            wanted_ids.push_back(row.id);
        results = wait_for_screen(
            last_key,
            [&](const Paint& p) { return p.rows == wanted && p.filled && p.first_ids == wanted_ids; }, 0);
    }
    report("search_keystroke_blocked_ms", worst_key);
    if (results) {
        report("search_last_key_to_results_ms", *results - last_key);
    } else {
        std::fprintf(stderr, "window_bench: no screen showed the search's results\n");
    }

    for (const auto& check : checks) check();
    report("counts_hold", counts_hold ? 1 : 0);

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    report("peak_rss_mb", static_cast<double>(usage.ru_maxrss) / 1024.0);
    return 0;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Runs one child on a fresh copy of the demo database; fills `results` with
// what it reports and gives process start to dashboard painted.
double run_child(const QString& program, int size, bool start_only,
                 std::map<std::string, std::vector<double>>* results) {
    QTemporaryDir folder;
    const std::string copy = folder.filePath("lumiro.db").toStdString();
    std::filesystem::copy_file(bench::demo_database(size), copy);
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    // The program itself, started as a user starts it, says when its
    // dashboard is painted and quits; a bench child drives the window.
    const bool real_main = QFileInfo(program).fileName() == QLatin1String("lumiro");
    QStringList arguments;
    if (real_main) {
        environment.insert("LUMIRO_EXIT_WHEN_SHOWN", "1");
        process.setWorkingDirectory(folder.path());
    } else {
        arguments = QStringList{"--child", folder.path()};
        if (start_only) arguments << "--start-only";
    }
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    double shown = -1;
    while (process.state() != QProcess::NotRunning || process.canReadLine()) {
        if (!process.canReadLine() && !process.waitForReadyRead(120000)) break;
        while (process.canReadLine()) {
            const QString line = QString::fromUtf8(process.readLine()).trimmed();
            if (line == "shown" || line.startsWith("shown ")) {
                shown = static_cast<double>(timer.nsecsElapsed()) / 1e6;
                continue;
            }
            const auto parts = line.split(' ');
            if (results && parts.size() == 2)
                (*results)[parts[0].toStdString()].push_back(parts[1].toDouble());
        }
    }
    process.waitForFinished(120000);
    return shown;
}

int parent(const QString& self) {
    const int sizes[] = {3000, 30000, 300000};
    std::cout << "| tasks | metric | median | min | max | runs |\n|---:|---|---:|---:|---:|---:|\n";
    for (int size : sizes) {
        std::map<std::string, std::vector<double>> results;
        // Start-up times scatter by tens of milliseconds here, and one slow
        // run in three hides in a median of three: seven at every size.
        const int runs = 7;
        for (int run = 0; run < runs; ++run) {
            results["start_to_dashboard_ms"].push_back(run_child(self, size, false, &results));
        }
        for (const auto& [name, values] : results) {
            std::cout << "| " << size << " | " << name << " | " << median(values) << " | "
                      << *std::min_element(values.begin(), values.end()) << " | "
                      << *std::max_element(values.begin(), values.end()) << " | " << values.size() << " |\n";
        }
    }
    return 0;
}

// Process start to dashboard of this build and another, in turn, with the
// ratio taken per pair so that a drift of the machine falls on both.
int pair(const QString& self, const QString& other, int size, int runs) {
    std::vector<double> ours, theirs, ratios;
    for (int run = 0; run < runs; ++run) {
        double a = 0, b = 0;
        if (run % 2 == 0) {
            a = run_child(self, size, true, nullptr);
            b = run_child(other, size, true, nullptr);
        } else {
            b = run_child(other, size, true, nullptr);
            a = run_child(self, size, true, nullptr);
        }
        if (a <= 0 || b <= 0) continue;
        ours.push_back(a);
        theirs.push_back(b);
        ratios.push_back(a / b);
    }
    std::printf(
        "tasks %d, %zu pairs: this build %.1f ms (max %.1f), other %.1f ms (max %.1f) (medians), this / "
        "other %.3f (median of pairs, min %.3f, max %.3f)\n",
        size, ratios.size(), median(ours), ours.empty() ? 0 : *std::max_element(ours.begin(), ours.end()),
        median(theirs), theirs.empty() ? 0 : *std::max_element(theirs.begin(), theirs.end()), median(ratios),
        ratios.empty() ? 0 : *std::min_element(ratios.begin(), ratios.end()),
        ratios.empty() ? 0 : *std::max_element(ratios.begin(), ratios.end()));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    g_clock.start();
    if ((argc == 3 || argc == 4) && std::string(argv[1]) == "--child") {
        Watcher application(argc, argv);
        return child(QString::fromLocal8Bit(argv[2]), argc == 4 && std::string(argv[3]) == "--start-only");
    }
    QCoreApplication application(argc, argv);
    if (argc >= 3 && std::string(argv[1]) == "--pair") {
        return pair(QStringLiteral(LUMIRO_MAIN_PROGRAM), QString::fromLocal8Bit(argv[2]),
                    argc >= 4 ? std::atoi(argv[3]) : 3000, argc >= 5 ? std::atoi(argv[4]) : 9);
    }
    return parent(QCoreApplication::applicationFilePath());
}
