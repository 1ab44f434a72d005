#include "gui/task_table_model.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>

namespace lumiro {
namespace {

const std::vector<TaskColumn> kEveryColumn = {TaskColumn::due,    TaskColumn::title,    TaskColumn::marked_title,
                                              TaskColumn::category, TaskColumn::priority, TaskColumn::person,
                                              TaskColumn::recurring, TaskColumn::status};

TaskTableModel make_model() {
    return TaskTableModel(kEveryColumn, {"Due", "Title", "Marked", "Category", "Priority", "Person", "Rec", "Status"},
                          {QStringLiteral("N/A"), QStringLiteral("Da"), QStringLiteral("Ne")});
}

TEST(TaskTableModel, PassesQtsModelChecksThroughFillsAndResets) {
    TaskTableModel model = make_model();
    // A broken promise of the model ends the process with the tester's reason.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    std::vector<TaskRow> rows;
    for (int i = 1; i <= 50; ++i) rows.push_back({.id = i, .title = "Task " + std::to_string(i)});
    model.set_tasks(rows);
    EXPECT_EQ(model.rowCount(), 50);
    EXPECT_EQ(model.columnCount(), 8);
    EXPECT_EQ(model.task_id(49), 50);
    EXPECT_EQ(model.task_id(50), std::nullopt);
    EXPECT_EQ(model.task_id(-1), std::nullopt);
    EXPECT_EQ(model.data(model.index(3, 0), Qt::UserRole).toLongLong(), 4);
    EXPECT_FALSE(model.data(model.index(0, 0), Qt::EditRole).isValid());
    EXPECT_EQ(model.headerData(7, Qt::Horizontal).toString(), "Status");
    EXPECT_FALSE(model.headerData(8, Qt::Horizontal).isValid());
    model.set_tasks({});
    EXPECT_EQ(model.rowCount(), 0);
}

TEST(TaskTableModel, CellTextsStandInForWhatIsMissing) {
    const TaskTableModel model = make_model();
    struct Case {
        TaskRow row;
        TaskColumn column;
        QString shown;
    };
    const TaskRow full{.id = 1,
                       .is_recurring = true,
                       .title = "Porez",
                       .due_date = "2026-03-15",
                       .priority = "HIGH",
                       .status = "DONE",
                       .category_name = "Finansije",
                       .person_name = "Ana"};
    const TaskRow empty{.id = 2};
    const Case cases[] = {
        {full, TaskColumn::due, "2026-03-15"},
        {empty, TaskColumn::due, "N/A"},
        {full, TaskColumn::title, "Porez"},
        {full, TaskColumn::marked_title, "✅ Porez"},
        {TaskRow{.title = "Porez", .status = "OVERDUE"}, TaskColumn::marked_title, "⚠️ Porez"},
        {TaskRow{.title = "Porez", .status = "IN_PROGRESS"}, TaskColumn::marked_title, "📋 Porez"},
        {full, TaskColumn::category, "Finansije"},
        {empty, TaskColumn::category, "N/A"},
        {full, TaskColumn::priority, "HIGH"},
        {empty, TaskColumn::priority, "NORMAL"},
        {full, TaskColumn::person, "Ana"},
        {empty, TaskColumn::person, "N/A"},
        {full, TaskColumn::recurring, "Da"},
        {empty, TaskColumn::recurring, "Ne"},
        {full, TaskColumn::status, "DONE"},
        {empty, TaskColumn::status, "OPEN"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.column));
        EXPECT_EQ(model.cell_text(c.row, c.column), c.shown);
    }
}

}  // namespace
}  // namespace lumiro
