/*
 * Serves a flat, read-only table of tasks to Qt views. The columns chosen at construction decide
 * which field each cell shows, and data() passes the row and its column kind to cell_text() for
 * the words. set_tasks() replaces all rows at once.
 */
#include "gui/task_table_model.h"

namespace lumiro {

TaskTableModel::TaskTableModel(std::vector<TaskColumn> columns, QStringList headings, TaskTableTexts texts,
                               QObject* parent)
    : QAbstractTableModel(parent),
      columns_(std::move(columns)),
      headings_(std::move(headings)),
      texts_(std::move(texts)) {}

// The reset tells views to drop their indexes and selection, so the swap must stay between the two
// calls.
void TaskTableModel::set_tasks(std::vector<TaskRow> tasks) {
    beginResetModel();
    tasks_ = std::move(tasks);
    endResetModel();
}

// Gives nothing for a row outside the table, such as the -1 of an invalid index.
std::optional<std::int64_t> TaskTableModel::task_id(int row) const {
    if (row < 0 || row >= static_cast<int>(tasks_.size())) return std::nullopt;
    return tasks_[static_cast<std::size_t>(row)].id;
}

// Empty fields get a fallback: "NORMAL" for the priority, "OPEN" for the status, the N/A text for
// the due date, category and person. An empty title stays empty.
QString TaskTableModel::cell_text(const TaskRow& task, TaskColumn column) const {
    const auto text_or = [](const std::string& value, const QString& fallback) {
        return value.empty() ? fallback : QString::fromStdString(value);
    };
    switch (column) {
        case TaskColumn::due:
            return text_or(task.due_date, texts_.not_available);
        case TaskColumn::title:
            return QString::fromStdString(task.title);
        case TaskColumn::marked_title: {
            const std::string& status = task.status;
            // Any status other than these two, an empty one included, gets the clipboard.
            const QString mark = status == "DONE"      ? QStringLiteral("✅")
                                 : status == "OVERDUE" ? QStringLiteral("⚠️")
                                                       : QStringLiteral("📋");
            return mark + QLatin1Char(' ') + QString::fromStdString(task.title);
        }
        case TaskColumn::category:
            return text_or(task.category_name, texts_.not_available);
        case TaskColumn::priority:
            return text_or(task.priority, QStringLiteral("NORMAL"));
        case TaskColumn::person:
            return text_or(task.person_name, texts_.not_available);
        case TaskColumn::recurring:
            return task.is_recurring ? texts_.yes : texts_.no;
        case TaskColumn::status:
            return text_or(task.status, QStringLiteral("OPEN"));
    }
    return {};
}

// A table has no child rows, so any valid parent has none.
int TaskTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(tasks_.size());
}

int TaskTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant TaskTableModel::data(const QModelIndex& index, int role) const {
    // Protects the vector accesses below from an index beyond the current rows or columns.
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount()) return {};
    const TaskRow& task = tasks_[static_cast<std::size_t>(index.row())];
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
        return cell_text(task, columns_[static_cast<std::size_t>(index.column())]);
    }
    // The task id comes with every column, so any cell of a row identifies its task.
    if (role == Qt::UserRole) return QVariant::fromValue<qlonglong>(task.id);
    return {};
}

QVariant TaskTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // A heading list shorter than the columns leaves the remaining headers without a text of their
    // own.
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < headings_.size()) {
        return headings_[section];
    }
    return {};
}

Qt::ItemFlags TaskTableModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

}  // namespace lumiro
