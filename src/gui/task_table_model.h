#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "core/records.h"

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

// Rows of tasks for the dashboard list, the tasks table and a calendar day.
// It holds the shown columns of each task, so filling 100,000 rows creates
// no item objects, and the row key is the task id.
class TaskTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    TaskTableModel(std::vector<TaskColumn> columns, QStringList headings, TaskTableTexts texts,
                   QObject* parent = nullptr);

    void set_tasks(std::vector<TaskRow> tasks);
    const std::vector<TaskRow>& tasks() const { return tasks_; }
    std::optional<std::int64_t> task_id(int row) const;

    // The text a cell shows: stored codes and dates as they are, N/A for what is missing.
    QString cell_text(const TaskRow& task, TaskColumn column) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    std::vector<TaskColumn> columns_;
    QStringList headings_;
    TaskTableTexts texts_;
    std::vector<TaskRow> tasks_;
};

}  // namespace lumiro
