/*
 * Compares the dashboard's counts with a second count from the database and shows both, with
 * further statistics and filter counts, in one window. The constructor builds only the header; the
 * loading then fills the member maps step by step on the calling thread and, if nothing throws,
 * replaces the progress line with the result groups. Window and exported report are both drawn
 * from those members, so they agree with each other. A flag keeps the window open while the
 * loading still uses it.
 */
#include "gui/diagnostics/test_summary_dialog.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMainWindow>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTextDocument>
#include <QThread>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <initializer_list>
#include <vector>

#include "core/base/clock.h"
#include "gui/common/form_widgets.h"
#include "gui/common/theme.h"
#include "gui/diagnostics/report_file.h"

namespace lumiro {
namespace {

constexpr const char* kTitle = "Test Summary - KPI Provera";
// Upper limit of the wait for the first drawing; once it has passed, loading goes ahead even if
// the window was not exposed.
constexpr qint64 kExposeWaitMs = 500;

struct KpiRow {
    const char* label;
    std::int64_t dashboard;
    std::int64_t recount;
};

QString number(std::int64_t value) {
    return QString::number(value);
}

// A key absent from the map reads as 0, so the result does not tell a missing figure from a
// counted zero. The lookup leaves the map unchanged, where operator[] would insert the key.
std::int64_t value_of(const std::map<std::string, std::int64_t>& values, const char* key) {
    const auto found = values.find(key);
    return found == values.end() ? 0 : found->second;
}

// The dashboard's counts beside the recount, in the order they are shown.
std::vector<KpiRow> kpi_rows(const DashboardStats& dashboard,
                             const std::map<std::string, std::int64_t>& recount) {
    // The table and the report both take their rows from here, so a row added here appears in
    // both. The keys must match those the database puts in its map.
    return {{"Danas", dashboard.today, value_of(recount, "today")},
            {"Kasni", dashboard.overdue, value_of(recount, "overdue")},
            {"Narednih 7 dana", dashboard.next_7_days, value_of(recount, "next_7_days")}};
}

QPushButton* footer_button(const QString& text, const char* object_name, const char* background,
                           QWidget* parent) {
    return form::action_button(text, object_name, background, true, parent, 10, 15, 5);
}

QGroupBox* group(const QString& caption, const char* object_name, QWidget* parent) {
    auto* box = new QGroupBox(caption, parent);
    box->setObjectName(QLatin1String(object_name));
    // The caption takes the group's font; every child sets its own.
    box->setFont(theme::arial(11, true));
    return box;
}

// A table of fixed column widths tall enough for so many rows below its headings.
QTreeWidget* table(QWidget* parent, const char* object_name, const QStringList& headings,
                   std::initializer_list<int> widths, int rows) {
    auto* view = new QTreeWidget(parent);
    view->setObjectName(QLatin1String(object_name));
    theme::style_tree_view(view);
    view->setColumnCount(static_cast<int>(headings.size()));
    view->setHeaderLabels(headings);
    int column = 0;
    for (int width : widths) view->setColumnWidth(column++, width);
    // Headings, rows and the frame's top and bottom edges add up to the full height. Entries
    // beyond the given number of rows do not make the table grow.
    view->setFixedHeight(view->header()->sizeHint().height() + rows * theme::kRowHeight +
                         2 * view->frameWidth());
    return view;
}

}  // namespace

TestSummaryDialog::TestSummaryDialog(const DialogContext& context, QWidget* parent)
    : QWidget(parent), context_(context) {
    form::make_modal_window(this, "test_summary_dialog", QString::fromUtf8(kTitle), 900, 700);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    setAutoFillBackground(true);
    // Holds the header alone for now; the results and the buttons are appended below it after
    // loading.
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    build_header();
}

void TestSummaryDialog::build_header() {
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("summary_header"));
    auto* header_layout = new QVBoxLayout(header);
    header_layout->setContentsMargins(20, 20, 20, 20);
    header_layout->setSpacing(0);
    auto* title = new QLabel(QStringLiteral("Test Summary - KPI Tačnost Provera"), header);
    title->setObjectName(QStringLiteral("summary_title"));
    title->setFont(theme::arial(16, true));
    header_layout->addWidget(title);

    progress_ = new QLabel(QStringLiteral("Učitavanje podataka..."), header);
    progress_->setObjectName(QStringLiteral("progress_label"));
    progress_->setFont(theme::arial(10));
    progress_->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(QLatin1String(theme::kQuietText)));
    progress_->setContentsMargins(0, 5, 0, 5);
    header_layout->addWidget(progress_);
    layout_->addWidget(header);
}

void TestSummaryDialog::show_progress(const QString& text) {
    // The label is deleted when loading ends, and the guarded pointer then reads as null.
    if (progress_) progress_->setText(text);
    // The loading blocks the event loop; only a forced repaint shows the step.
    repaint();
}

void TestSummaryDialog::wait_until_exposed() {
    // A window just shown is drawn only once the windowing system has exposed
    // it; until then a forced repaint draws nothing and the progress line
    // would never be seen. Input stays queued meanwhile.
    const QWindow* handle = windowHandle();
    QElapsedTimer waited;
    waited.start();
    while (handle && isVisible() && !handle->isExposed() && waited.elapsed() < kExposeWaitMs) {
        // Handles events for about 10 ms at most, but returns sooner when none are waiting. The
        // short sleep below keeps the loop from spinning at full load in that case.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
        if (!handle->isExposed()) QThread::msleep(2);
    }
}

void TestSummaryDialog::closeEvent(QCloseEvent* event) {
    // Events delivered while the window waits to be drawn may include its
    // close request; the loading still needs the window.
    if (loading_) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

// The window should be shown before this call: for a hidden one the wait ends at once and the
// progress steps go unseen. Call it once per window, since the results are appended to the layout
// without clearing it.
bool TestSummaryDialog::load() {
    // Set before the wait, because the wait handles events and a close request can arrive there.
    loading_ = true;
    wait_until_exposed();
    try {
        // Repainting before the clock starts keeps the drawing out of the measured time.
        repaint();
        const auto started = std::chrono::steady_clock::now();
        kpi_ = context_.db.get_test_kpi_stats();
        // A floating-point duration keeps fractions of a millisecond: 1,234,500 ns becomes 1.2345,
        // not 1.
        kpi_ms_ =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();

        show_progress(QStringLiteral("Učitavanje dashboard statistika..."));
        dashboard_ = context_.db.get_dashboard_stats();
        show_progress(QStringLiteral("Testiranje overdue update logike..."));
        overdue_ = context_.db.test_overdue_update();
        show_progress(QStringLiteral("Testiranje filtera..."));
        filters_ = context_.db.get_filter_test_results();
    } catch (const std::exception& failure) {
        // Must be cleared before close() below, or closeEvent would refuse the request and the
        // window would stay open.
        loading_ = false;
        delete progress_.data();
        context_.prompts.error(
            QStringLiteral("Greška"),
            QStringLiteral("Greška pri učitavanju test podataka:\n") + QString::fromUtf8(failure.what()));
        close();
        return false;
    }
    loading_ = false;
    // Deleting the label also takes it out of the header's layout, so no gap remains above the
    // results.
    delete progress_.data();
    build_results();
    return true;
}

void TestSummaryDialog::build_results() {
    auto* content = new QWidget(this);
    content->setObjectName(QStringLiteral("summary_content"));
    auto* content_layout = new QVBoxLayout(content);
    content_layout->setContentsMargins(20, 10, 20, 10);
    content_layout->setSpacing(10);

    auto* kpi_group =
        group(QStringLiteral("KPI Vrednosti (Dashboard vs Database Query)"), "kpi_group", content);
    auto* kpi_layout = new QVBoxLayout(kpi_group);
    auto* kpi_table = table(kpi_group, "kpi_table",
                            {QStringLiteral("Metrika"), QStringLiteral("Dashboard Prikaz"),
                             QStringLiteral("Database Query"), QStringLiteral("Poklapa se?")},
                            {200, 150, 150, 100}, 4);
    kpi_table->setAccessibleName(context_.tq("a11y_kpi_table"));
    for (const KpiRow& row : kpi_rows(dashboard_, kpi_)) {
        // The counts must be exactly equal; a difference of one already shows as a mismatch.
        const QString verdict =
            row.dashboard == row.recount ? QStringLiteral("✅ DA") : QStringLiteral("❌ NE");
        // The table takes ownership of the item.
        kpi_table->addTopLevelItem(new QTreeWidgetItem(
            {QString::fromUtf8(row.label), number(row.dashboard), number(row.recount), verdict}));
    }
    kpi_table->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    kpi_layout->addWidget(kpi_table);
    content_layout->addWidget(kpi_group);

    auto* stats_group = group(QStringLiteral("Dodatne Statistike"), "stats_group", content);
    auto* stats_layout = new QVBoxLayout(stats_group);
    auto* stats = new QPlainTextEdit(stats_group);
    stats->setObjectName(QStringLiteral("stats_text"));
    stats->setAccessibleName(context_.tq("a11y_statistics"));
    stats->setFont(report::report_font());
    stats->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    stats->setPlainText(statistics_text());
    stats->setReadOnly(true);
    // The space around the text on both sides: the frame plus the document's own margin, which
    // would otherwise be taken from the eight lines.
    const int margins = 2 * (stats->frameWidth() + static_cast<int>(stats->document()->documentMargin()));
    // A line is as tall as the font's ascent and descent, fractions and all,
    // which with some monospaced fonts is more than the spacing it advises.
    const QFontMetricsF metrics(stats->font());
    // Room for eight lines, rounded up so that the last is not cut: at 14.2 pixels a line, 113.6
    // becomes 114. The text has fifteen lines, so the rest is reached by scrolling.
    stats->setFixedHeight(static_cast<int>(std::ceil(std::max(metrics.height(), metrics.lineSpacing()) * 8)) +
                          margins);
    stats_layout->addWidget(stats);
    content_layout->addWidget(stats_group);

    auto* filter_group = group(QStringLiteral("Filter Test Rezultati"), "filter_group", content);
    auto* filter_layout = new QVBoxLayout(filter_group);
    auto* filter_table = table(filter_group, "filter_table",
                               {QStringLiteral("Filter"), QStringLiteral("Broj zadataka")}, {300, 150}, 8);
    filter_table->setAccessibleName(context_.tq("a11y_filter_table"));
    // The map is sorted by key, so the rows come in key order, not in the order the database
    // counted them.
    for (const auto& [key, count] : filters_) {
        QString shown = QString::fromStdString(key);
        // Seven is the length of "filter_". A key such as "filter_due_today" is shown as "due
        // today"; a key without the prefix only has its underscores replaced. The exported report
        // keeps the keys as they are.
        if (shown.startsWith(QLatin1String("filter_"))) shown.remove(0, 7);
        shown.replace(u'_', u' ');
        filter_table->addTopLevelItem(new QTreeWidgetItem({shown, number(count)}));
    }
    filter_layout->addWidget(filter_table);
    content_layout->addWidget(filter_group);
    content_layout->addStretch(1);
    // The three boxes at their full heights are taller than the window: they
    // scroll together, and the buttons stay in view below them.
    auto* scroller = new QScrollArea(this);
    scroller->setObjectName(QStringLiteral("summary_scroller"));
    scroller->setFrameShape(QFrame::NoFrame);
    // Lets the content follow the width of the visible area, which matters because the horizontal
    // scroll bar is switched off.
    scroller->setWidgetResizable(true);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setWidget(content);
    // The stretch factor gives the scrolling area the spare height, while the header and the
    // buttons keep theirs.
    layout_->addWidget(scroller, 1);

    auto* buttons = new QHBoxLayout();
    buttons->setContentsMargins(20, 15, 20, 15);
    buttons->setSpacing(5);
    auto* export_button =
        footer_button(QStringLiteral("💾 Export Report"), "export_button", theme::kPrimary, this);
    export_button->setAccessibleName(context_.tq("a11y_export_report"));
    auto* close_button = footer_button(QStringLiteral("Zatvori"), "close_button", theme::kCancel, this);
    close_button->setAccessibleName(context_.tq("btn_close"));
    buttons->addWidget(export_button);
    buttons->addWidget(close_button);
    buttons->addStretch(1);
    layout_->addLayout(buttons);

    connect(export_button, &QPushButton::clicked, this, [this] { export_report(); });
    connect(close_button, &QPushButton::clicked, this, [this] { close(); });
}

QString TestSummaryDialog::statistics_text() const {
    const auto line = [](const char* caption, std::int64_t value) {
        // The captions contain letters outside ASCII, so their bytes are decoded as UTF-8.
        return QString::fromUtf8(caption) + number(value) + u'\n';
    };
    QString text;
    text += line("Ukupno zadataka: ", value_of(kpi_, "total_tasks"));
    text += line("Otvoreni: ", value_of(kpi_, "open_tasks"));
    text += line("Završeni: ", value_of(kpi_, "done_tasks"));
    text += line("Kasni: ", value_of(kpi_, "overdue_tasks"));
    text += line("Ponavljajući: ", value_of(kpi_, "recurring_tasks"));
    text += line("Bez due_date: ", value_of(kpi_, "no_due_date"));
    text += u'\n';
    text += QStringLiteral("Overdue Update Test:\n");
    text += line("  Trebalo bi postati overdue: ", value_of(overdue_, "should_become_overdue"));
    text += line("  DONE u prošlosti (ne sme postati overdue): ", value_of(overdue_, "done_in_past"));
    text += line("  Due danas (ne sme postati overdue): ", value_of(overdue_, "due_today"));
    text += line("  Overdue nakon update: ", value_of(overdue_, "overdue_after_update"));
    text += u'\n';
    text += QStringLiteral("Performance:\n");
    // Two decimals, rounded: 12.3456 is written as 12.35.
    text += QStringLiteral("  KPI query vreme: ") + QString::number(kpi_ms_, 'f', 2) + QStringLiteral("ms\n");
    return text;
}

// Built from the figures loaded earlier, without asking the database again. Only the "Generated"
// stamp is taken at the time of the call, so two exports from one window differ in nothing else.
QString TestSummaryDialog::report_text() const {
    const QString rule_double = QString(60, u'=');
    const QString rule_single = QString(60, u'-');
    QString text;
    text += QStringLiteral("Lumiro - Test Summary Report\n") + rule_double + u'\n';
    text += u'\n';
    text += QStringLiteral("Generated: ") + QString::fromStdString(clock::local_stamp("%Y-%m-%d %H:%M:%S")) +
            u'\n';
    text += u'\n';
    text += QStringLiteral("KPI Comparison:\n") + rule_single + u'\n';
    for (const KpiRow& row : kpi_rows(dashboard_, kpi_)) {
        // A row with 3 on the dashboard and 4 in the recount reads "Danas: Dashboard=3, Database=4
        // [MISMATCH]".
        text += QString::fromUtf8(row.label) + QStringLiteral(": Dashboard=") + number(row.dashboard) +
                QStringLiteral(", Database=") + number(row.recount) +
                (row.dashboard == row.recount ? QStringLiteral(" [MATCH]") : QStringLiteral(" [MISMATCH]")) +
                u'\n';
    }
    text += u'\n';
    text += QStringLiteral("Additional Stats:\n") + rule_single + u'\n';
    // This text already ends with a line break, so the single one added next makes an empty line.
    text += statistics_text();
    text += u'\n';
    text += QStringLiteral("Filter Results:\n") + rule_single + u'\n';
    for (const auto& [key, count] : filters_)
        text += QString::fromStdString(key) + QStringLiteral(": ") + number(count) + u'\n';
    return text;
}

void TestSummaryDialog::export_report() {
    // The callback is used only during this call, so capturing the window by pointer is enough.
    report::export_report(context_.prompts, QStringLiteral("test_report.txt"),
                          [this] { return report_text(); });
}

}  // namespace lumiro
