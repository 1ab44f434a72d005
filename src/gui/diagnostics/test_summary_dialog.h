#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <map>
#include <string>

#include "core/base/records.h"
#include "gui/common/dialog_context.h"

class QLabel;
class QVBoxLayout;

namespace lumiro {

// A snapshot of the dashboard counts beside an independent recount, a
// breakdown of the tasks, the overdue refresh and one count per filter;
// computed once while the window opens, exportable as a text report.
class TestSummaryDialog : public QWidget {
    Q_OBJECT

public:
    TestSummaryDialog(const DialogContext& context, QWidget* parent);

    // Runs the four loading steps with the progress line shown, then the
    // result groups. On a failure the user is told and the window closes;
    // returns whether it loaded.
    bool load();
    void export_report();

    // The statistics text as shown, ending with a line break.
    QString statistics_text() const;
    // The whole report; "\n" stands for the platform's line ending.
    QString report_text() const;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void build_header();
    void build_results();
    void show_progress(const QString& text);
    void wait_until_exposed();

    DialogContext context_;
    QVBoxLayout* layout_ = nullptr;
    QPointer<QLabel> progress_;

    std::map<std::string, std::int64_t> kpi_;
    DashboardStats dashboard_;
    std::map<std::string, std::int64_t> overdue_;
    std::map<std::string, std::int64_t> filters_;
    double kpi_ms_ = 0;
    bool loading_ = false;
};

}  // namespace lumiro
