/*
 * Checks the table model behind the task list without a window or a database. The model is filled
 * in one of two ways: set_tasks hands it the rows themselves, while set_source gives it a row
 * count and a reader to call for a page at a time. FakeList plays the store behind that reader and
 * records the offset of each read, so the tests can tell which pages were asked for, kept or
 * dropped. The rest covers reads that fall short or throw, and the text shown for full and empty
 * rows.
 */
#include "gui/tasks/task_table_model.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <stdexcept>

namespace lumiro {
namespace {

// The order here sets the column numbers used below: 0 is the due date, 1 the title and 7 the
// status. The headers in make_model must follow the same order.
const std::vector<TaskColumn> kEveryColumn = {
    TaskColumn::due,      TaskColumn::title,  TaskColumn::marked_title, TaskColumn::category,
    TaskColumn::priority, TaskColumn::person, TaskColumn::recurring,    TaskColumn::status};

TaskTableModel make_model() {
    // Built in place in the caller, since a QObject can be neither copied nor moved. The last
    // three texts stand for a missing value, a recurring task and a single one.
    return TaskTableModel(kEveryColumn,
                          {"Due", "Title", "Marked", "Category", "Priority", "Person", "Rec", "Status"},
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

// A list of `length` tasks read a page at a time; the reads are recorded.
struct FakeList {
    std::int64_t length = 0;
    std::vector<std::int64_t> offsets{};
    std::optional<std::int64_t> failing_offset{};

    // The reader points back to this object, which must stay alive and in place while a model may
    // still read through it.
    TaskPageReader reader() {
        return [this](std::int64_t offset, std::int64_t limit) {
            // Recorded before the throw, so a failed read counts too.
            offsets.push_back(offset);
            // An empty failing_offset equals no offset, so such a list never throws.
            if (offset == failing_offset) throw std::runtime_error("database disk image is malformed");
            std::vector<TaskRow> rows;
            // Stops at the end of the list: with 5000 tasks the page at 4864 gives 136 rows, and
            // an offset past the end gives none.
            for (std::int64_t i = offset; i < std::min(length, offset + limit); ++i) {
                rows.push_back({.id = i + 1, .title = "Task " + std::to_string(i + 1)});
            }
            return rows;
        };
    }
};

TEST(TaskTableModel, AListReadByPagesKeepsOnlyAFewAndReadsEachOnceWhileKept) {
    TaskTableModel model = make_model();
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    FakeList list{.length = 5000};
    model.set_source(list.length, list.reader());
    EXPECT_EQ(model.rowCount(), 5000);
    // The first page is read inside set_source; the others wait until a row of theirs is asked
    // for.
    EXPECT_EQ(list.offsets, std::vector<std::int64_t>{0});
    EXPECT_EQ(model.held_rows(), 256u);

    const auto bound = TaskTableModel::kPageRows * TaskTableModel::kKeptPages;
    for (int row = 0; row < model.rowCount(); ++row) {
        ASSERT_EQ(model.index(row, 1).data().toString(), QString("Task %1").arg(row + 1));
        ASSERT_LE(model.held_rows(), bound);
    }
    EXPECT_EQ(model.task_id(4999), 5000);
    EXPECT_EQ(model.data(model.index(4999, 0), Qt::UserRole).toLongLong(), 5000);
    // The last page is partial, and every page was read once, in order.
    EXPECT_EQ(list.offsets.size(), 20u);
    EXPECT_EQ(list.offsets.back(), 4864);
    // Pages still held are not read again; one dropped long ago is.
    const auto reads = list.offsets.size();
    // Row 4000 is in the page at 3840, the fifth from the end and still kept.
    model.task_id(4000);
    EXPECT_EQ(list.offsets.size(), reads);
    model.task_id(0);
    EXPECT_EQ(list.offsets.back(), 0);
    EXPECT_EQ(model.task_id(5000), std::nullopt);

    model.set_tasks({{.id = 7, .title = "held"}});
    EXPECT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.task_id(0), 7);
}

TEST(TaskTableModel, ListsThatChangeOrFailUnderneathShowEmptyRowsAndSayWhy) {
    TaskTableModel model = make_model();
    QSignalSpy failures(&model, &TaskTableModel::read_failed);
    // Rows deleted elsewhere after the count: the end of the list is short.
    FakeList shrunk{.length = 300};
    model.set_source(400, shrunk.reader());
    // The page at 256 comes back with 44 rows, 256 to 299. The rows after them have no task,
    // though the count of 400 promised them.
    EXPECT_EQ(model.task_id(299), 300);
    EXPECT_EQ(model.task_id(300), std::nullopt);
    EXPECT_FALSE(model.index(399, 1).data().isValid());

    FakeList broken{.length = 1000, .offsets = {}, .failing_offset = 512};
    model.set_source(broken.length, broken.reader());
    // Rows 600 and 601 both lie in the page at 512, whose read throws.
    EXPECT_FALSE(model.index(600, 1).data().isValid());
    EXPECT_FALSE(model.index(601, 1).data().isValid());
    ASSERT_EQ(failures.count(), 1);  // drawing the page's other rows asks no more
    EXPECT_EQ(failures.front().front().toString(), "database disk image is malformed");
    // One bad page doesn't spoil the others: row 999 is in the page at 768.
    EXPECT_EQ(model.task_id(999), 1000);

    // A list whose first page cannot be read leaves the model as it was.
    FakeList unreadable{.length = 10, .offsets = {}, .failing_offset = 0};
    // Here the error goes to the caller and not through read_failed, so the count of signals stays
    // at 1.
    EXPECT_THROW(model.set_source(unreadable.length, unreadable.reader()), std::runtime_error);
    EXPECT_EQ(model.rowCount(), 1000);
    EXPECT_EQ(model.task_id(0), 1);
    EXPECT_EQ(failures.count(), 1);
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
