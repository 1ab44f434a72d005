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
#include "gui/lumiro_app.h"

namespace {
using namespace lumiro;

double ms(const QElapsedTimer& timer) { return static_cast<double>(timer.nsecsElapsed()) / 1e6; }

void report(const char* name, double value) { std::printf("%s %.3f\n", name, value), std::fflush(stdout); }

int child(const QString& folder) {
    QDir::setCurrent(folder);
    auto* window = new QMainWindow();
    LumiroApp app(window);
    window->show();
    QTest::qWaitForWindowExposed(window);
    QCoreApplication::processEvents();
    std::printf("shown\n");
    std::fflush(stdout);

    QElapsedTimer timer;
    timer.start();
    const auto all = app.db->get_tasks();
    report("store_get_tasks_ms", ms(timer));

    timer.restart();
    app.show_view("tasks");
    auto* table = window->findChild<QTreeView*>("tasks_table");
    while (table->model()->rowCount() == 0 && !all.empty()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QCoreApplication::processEvents();
    report("tasks_view_filled_ms", ms(timer));

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    report("peak_rss_mb_tasks_filled", static_cast<double>(usage.ru_maxrss) / 1024.0);

    timer.restart();
    table->selectionModel()->select(table->model()->index(std::min(500, table->model()->rowCount() - 1), 0),
                                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QCoreApplication::processEvents();
    report("row_selection_ms", ms(timer));

    QLineEdit* entry = app.search_entry;
    QFocusEvent focus(QEvent::FocusIn);
    QCoreApplication::sendEvent(entry, &focus);
    QTest::keyClick(entry, 'd');
    timer.restart();
    const auto found = app.db->search_tasks("do");
    report("store_search_ms", ms(timer));
    timer.restart();
    QTest::keyClick(entry, 'o');
    QCoreApplication::processEvents();
    report("search_keystroke_ms", ms(timer));
    report("search_results", static_cast<double>(found.size()));

    app.show_view("calendar");
    QCoreApplication::processEvents();
    timer.restart();
    app.next_month();
    QCoreApplication::processEvents();
    report("calendar_month_step_ms", ms(timer));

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
        const int runs = size >= 300000 ? 3 : 5;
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
    if (argc == 3 && std::string(argv[1]) == "--child") {
        QApplication application(argc, argv);
        return child(QString::fromLocal8Bit(argv[2]));
    }
    QCoreApplication application(argc, argv);
    return parent(QCoreApplication::applicationFilePath());
}
