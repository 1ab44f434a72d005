#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "core/base/records.h"

namespace lumiro {

// What a column of a task table shows.
// `marked_title` is the title after a pictogram of its status.
enum class TaskColumn { due, title, marked_title, category, priority, person, recurring, status };

// The texts a task table needs from the translation table.
struct TaskTableTexts {
    QString not_available;  // label_na
    QString yes;            // label_yes
    QString no;             // label_no
};

// Reads `limit` rows of a list from `offset` on; may throw.
using TaskPageReader = std::function<std::vector<TaskRow>(std::int64_t offset, std::int64_t limit)>;

// Rows of tasks for the dashboard list, the tasks table and a calendar day.
// It holds the shown columns of each task, so filling 100,000 rows creates
// no item objects, and the row key is the task id. A long list is read a
// page at a time as its rows are shown, and only a few pages are kept.
class TaskTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    static constexpr int kPageRows = 256;
    static constexpr std::size_t kKeptPages = 8;

    TaskTableModel(std::vector<TaskColumn> columns, QStringList headings, TaskTableTexts texts,
                   QObject* parent = nullptr);

    // Shows these rows, all held.
    void set_tasks(std::vector<TaskRow> tasks);
    // Shows a list of `count` rows that `read` gives page by page. The first
    // page is read here unless it is given, so a list that cannot be read
    // throws and leaves the model as it was.
    void set_source(std::int64_t count, TaskPageReader read,
                    std::optional<std::vector<TaskRow>> first_page = std::nullopt);
    // The task shown in a row; reads its page when it is not held. Nothing
    // past the end, nor for a row the list no longer has.
    std::optional<std::int64_t> task_id(int row) const;
    // How many rows are held in memory now.
    std::size_t held_rows() const;

    // The text a cell shows: stored codes and dates as they are, N/A for what is missing.
    QString cell_text(const TaskRow& task, TaskColumn column) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

signals:
    // A page could not be read while the view was drawn; its rows show empty.
    void read_failed(const QString& message) const;

private:
    struct Page {
        std::vector<TaskRow> rows;
        std::uint64_t used = 0;
    };
    const TaskRow* row_at(int row) const;

    std::vector<TaskColumn> columns_;
    QStringList headings_;
    TaskTableTexts texts_;
    int count_ = 0;
    // Without a reader, page 0 holds every row.
    TaskPageReader read_;
    mutable std::map<std::int64_t, Page> pages_;
    mutable std::uint64_t uses_ = 0;
};

}  // namespace lumiro
