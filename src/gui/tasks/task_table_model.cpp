/*
 * Serves task rows to a Qt view, either from one vector held whole or from a reader that is asked
 * for a page at a time. Both setters replace the content inside a model reset. After that, data
 * and task_id go through row_at, which finds or loads the page of a row and drops the least
 * recently used page when the limit is reached. The page map and its use counter are mutable
 * because this loading happens in const calls made while the view draws.
 */
#include "gui/tasks/task_table_model.h"

#include <algorithm>
#include <limits>

namespace lumiro {

TaskTableModel::TaskTableModel(std::vector<TaskColumn> columns, QStringList headings, TaskTableTexts texts,
                               QObject* parent)
    : QAbstractTableModel(parent),
      columns_(std::move(columns)),
      headings_(std::move(headings)),
      texts_(std::move(texts)) {}

void TaskTableModel::set_tasks(std::vector<TaskRow> tasks) {
    beginResetModel();
    // The absence of a reader is what tells row_at that page 0 holds the whole list, so the old
    // one must go together with its pages.
    read_ = nullptr;
    pages_.clear();
    // Taken before the rows are moved away, and capped because Qt counts rows in an int.
    count_ = static_cast<int>(std::min<std::size_t>(tasks.size(), std::numeric_limits<int>::max()));
    pages_[0].rows = std::move(tasks);
    endResetModel();
}

void TaskTableModel::set_source(std::int64_t count, TaskPageReader read,
                                std::optional<std::vector<TaskRow>> first_page) {
    // Read before the reset begins: if the reader throws here, the old rows, reader and count are
    // still untouched. With a count of 0 and no page given, nothing is read.
    std::vector<TaskRow> first = first_page  ? std::move(*first_page)
                                 : count > 0 ? read(0, kPageRows)
                                             : std::vector<TaskRow>{};
    beginResetModel();
    read_ = std::move(read);
    pages_.clear();
    // A negative count shows as an empty list.
    count_ = static_cast<int>(std::clamp<std::int64_t>(count, 0, std::numeric_limits<int>::max()));
    pages_[0] = {std::move(first), ++uses_};
    endResetModel();
}

const TaskRow* TaskTableModel::row_at(int row) const {
    if (row < 0 || row >= count_) return nullptr;
    if (!read_) {
        const auto& all = pages_[0].rows;
        return static_cast<std::size_t>(row) < all.size() ? &all[static_cast<std::size_t>(row)] : nullptr;
    }
    // Row 600 lies on page 600 / 256 = 2, which is read from offset 512, and is entry 88 of that
    // page.
    const std::int64_t number = row / kPageRows;
    auto found = pages_.find(number);
    if (found == pages_.end()) {
        // Makes room before the new page comes in, so no more than kKeptPages are held. The lowest
        // use number marks the page that was asked for longest ago.
        if (pages_.size() >= kKeptPages) {
            pages_.erase(std::min_element(pages_.begin(), pages_.end(), [](const auto& a, const auto& b) {
                return a.second.used < b.second.used;
            }));
        }
        Page page;
        try {
            page.rows = read_(number * kPageRows, kPageRows);
        } catch (const std::exception& failure) {
            // Kept empty, so that drawing does not ask again and again; the next fill reads afresh.
            emit read_failed(QString::fromUtf8(failure.what()));
        }
        found = pages_.emplace(number, std::move(page)).first;
    }
    // Each access renews the page's number, so pages being drawn outlive those scrolled past. The
    // pointer returned below is good only until a later call drops that page or the model is
    // refilled.
    found->second.used = ++uses_;
    // Rows deleted elsewhere since the count leave the end of the list short.
    const auto within = static_cast<std::size_t>(row - number * kPageRows);
    return within < found->second.rows.size() ? &found->second.rows[within] : nullptr;
}

std::optional<std::int64_t> TaskTableModel::task_id(int row) const {
    const TaskRow* task = row_at(row);
    if (!task) return std::nullopt;
    return task->id;
}

std::size_t TaskTableModel::held_rows() const {
    std::size_t held = 0;
    for (const auto& [number, page] : pages_) held += page.rows.size();
    return held;
}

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

int TaskTableModel::rowCount(const QModelIndex& parent) const {
    // The table is flat: a valid parent is itself a row, and rows have no children.
    return parent.isValid() ? 0 : count_;
}

int TaskTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant TaskTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.column() >= columnCount()) return {};
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole && role != Qt::UserRole) return {};
    const TaskRow* task = row_at(index.row());
    if (!task) return {};
    // The id is the same in whichever column the index points to.
    if (role == Qt::UserRole) return QVariant::fromValue<qlonglong>(task->id);
    return cell_text(*task, columns_[static_cast<std::size_t>(index.column())]);
}

QVariant TaskTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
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
