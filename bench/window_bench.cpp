// The window at scale, offscreen. The parent starts this program again as a
// child per run and measures process start to the dashboard shown; the
// child then times the view actions itself and reports them on stdout.
#include <sys/resource.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFocusEvent>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMainWindow>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTreeView>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <vector>

#include "bench_data.h"
#include "gui/calendar_view.h"
#include "gui/lumiro_app.h"

namespace {
using namespace lumiro;

double ms(const QElapsedTimer& timer) {
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

void report(const char* name, double value) {
    std::printf("%s %.3f\n", name, value), std::fflush(stdout);
}

int child(const QString& folder, bool start_only) {
    QDir::setCurrent(folder);
    auto* window = new QMainWindow();
    LumiroApp app(window);
    window->show();
    if (!QTest::qWaitForWindowExposed(window)) return 1;
    QCoreApplication::processEvents();
    std::printf("shown\n");
    std::fflush(stdout);
    if (start_only) return 0;

    // The store parts are timed alone, on the queries the views run, after
    // one warm-up call (the view's own call finds the file's pages mapped
    // already). The window's own work is timed directly by handing the view
    // rows read beforehand; for the calendar, which reads its month itself,
    // it is the step's time less the store's.
    QElapsedTimer timer;
    const auto store_time = [&timer](const auto& call) {
        call();
        timer.restart();
        call();
        return ms(timer);
    };
    bool any = false;
    report("store_task_rows_ms", store_time([&] { any = !app.db->get_task_rows().empty(); }));

    timer.restart();
    app.show_view("tasks");
    auto* table = window->findChild<QTreeView*>("tasks_table");
    while (table->model()->rowCount() == 0 && any)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QCoreApplication::processEvents();
    report("tasks_view_filled_ms", ms(timer));

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    report("peak_rss_mb_tasks_filled", static_cast<double>(usage.ru_maxrss) / 1024.0);

    // Pages of a list read beforehand.
    const auto pages_of = [](const std::vector<TaskRow>& list) {
        return [&list](std::int64_t offset, std::int64_t limit) {
            const auto first = std::min(list.size(), static_cast<std::size_t>(offset));
            const auto last = std::min(list.size(), first + static_cast<std::size_t>(limit));
            return std::vector<TaskRow>(list.begin() + static_cast<std::ptrdiff_t>(first),
                                        list.begin() + static_cast<std::ptrdiff_t>(last));
        };
    };
    {
        const std::vector<TaskRow> rows = app.db->get_task_rows();
        timer.restart();
        app.fill_tasks_table(static_cast<std::int64_t>(rows.size()), pages_of(rows));
        table->viewport()->repaint();
        QCoreApplication::processEvents();
        report("tasks_view_own_work_ms", ms(timer));
    }

    timer.restart();
    table->selectionModel()->select(table->model()->index(std::min(500, table->model()->rowCount() - 1), 0),
                                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QCoreApplication::processEvents();
    report("row_selection_ms", ms(timer));

    QLineEdit* entry = app.search_entry;
    QFocusEvent focus(QEvent::FocusIn);
    QCoreApplication::sendEvent(entry, &focus);
    QTest::keyClick(entry, 'd');
    std::size_t found = 0;
    report("store_search_ms", store_time([&] { found = app.db->search_task_rows("do").size(); }));
    report("search_results", static_cast<double>(found));
    timer.restart();
    QTest::keyClick(entry, 'o');
    QCoreApplication::processEvents();
    report("search_keystroke_ms", ms(timer));
    {
        const std::vector<TaskRow> results = app.db->search_task_rows("do");
        timer.restart();
        app.fill_tasks_table(static_cast<std::int64_t>(results.size()), pages_of(results));
        table->viewport()->repaint();
        QCoreApplication::processEvents();
        report("search_own_work_ms", ms(timer));
    }

    app.show_view("calendar");
    QCoreApplication::processEvents();
    const int year =
        app.calendar_view->month() == 12 ? app.calendar_view->year() + 1 : app.calendar_view->year();
    const int month = app.calendar_view->month() % 12 + 1;
    char first[16], last[16];
    std::snprintf(first, sizeof first, "%04d-%02d-01", year, month);
    std::snprintf(last, sizeof last, "%04d-%02d-31", year, month);
    std::size_t month_tasks = 0;
    const double store_month =
        store_time([&] { month_tasks = app.db->get_task_rows_due_between(first, last).size(); });
    report("store_month_ms", store_month);
    report("calendar_month_tasks", static_cast<double>(month_tasks));
    timer.restart();
    app.next_month();
    QCoreApplication::processEvents();
    const double step = ms(timer);
    report("calendar_month_step_ms", step);
    report("calendar_own_work_ms", step - store_month);

    getrusage(RUSAGE_SELF, &usage);
    report("peak_rss_mb_end", static_cast<double>(usage.ru_maxrss) / 1024.0);
    return 0;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

int parent(const QString& self) {
    const int sizes[] = {3000, 30000, 300000};
    std::cout << "| tasks | metric | median |\n|---:|---|---:|\n";
    for (int size : sizes) {
        const std::string source = bench::demo_database(size);
        std::map<std::string, std::vector<double>> results;
        // Start-up times scatter by tens of milliseconds here; more runs where
        // they are cheap keep the median steady.
        const int runs = size >= 300000 ? 3 : 9;
        for (int run = 0; run < runs; ++run) {
            QTemporaryDir folder;
            std::filesystem::copy_file(source, folder.filePath("lumiro.db").toStdString());
            QProcess process;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert("QT_QPA_PLATFORM", "offscreen");
            process.setProcessEnvironment(environment);
            QElapsedTimer timer;
            timer.start();
            process.start(self, {"--child", folder.path()});
            double shown = -1;
            while (process.state() != QProcess::NotRunning || process.canReadLine()) {
                if (!process.canReadLine() && !process.waitForReadyRead(60000)) break;
                while (process.canReadLine()) {
                    const QString line = QString::fromUtf8(process.readLine()).trimmed();
                    if (line == "shown") {
                        shown = ms(timer);
                        continue;
                    }
                    const auto parts = line.split(' ');
                    if (parts.size() == 2) results[parts[0].toStdString()].push_back(parts[1].toDouble());
                }
            }
            process.waitForFinished(60000);
            results["start_to_dashboard_ms"].push_back(shown);
        }
        for (const auto& [name, values] : results) {
            std::cout << "| " << size << " | " << name << " | " << median(values) << " |\n";
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // --child FOLDER [--start-only]: one run; the second form stops at the
    // dashboard, for profiling the start alone.
    if ((argc == 3 || argc == 4) && std::string(argv[1]) == "--child") {
        QApplication application(argc, argv);
        return child(QString::fromLocal8Bit(argv[2]), argc == 4 && std::string(argv[3]) == "--start-only");
    }
    QCoreApplication application(argc, argv);
    return parent(QCoreApplication::applicationFilePath());
}
