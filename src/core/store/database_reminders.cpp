#include <algorithm>
#include <utility>
#include <vector>

#include "core/store/database.h"

namespace lumiro {
namespace {

// ?1 is today, ?2 today plus the default window. The tasks that follow the
// default window are one range of idx_tasks_reminders, those with a window of
// their own the rest of it. The status term is written as the index's own
// condition, or SQLite would not take the index.
constexpr const char* kDueByDefault =
    "SELECT id, due_date FROM tasks WHERE reminder_days IS NULL AND due_date <= ?2 "
    "AND status IS NOT 'DONE' AND last_reminded IS NOT ?1";
constexpr const char* kDueByOwnWindow =
    "SELECT id, due_date FROM tasks WHERE reminder_days >= 0 "
    "AND due_date <= date(?1, '+' || reminder_days || ' days') "
    "AND status IS NOT 'DONE' AND last_reminded IS NOT ?1";

std::string checked_day(const std::string& text) {
    const std::optional<Date> day = read_iso_date(text);
    if (!day) throw InvalidDateError(text);
    return format_date(*day);
}

}  // namespace

ReminderList Database::get_due_reminders(const std::string& today, int default_days,
                                         std::size_t limit) const {
    if (default_days < 0 || default_days > kLongestReminderDays)
        throw InvalidValueError("Reminder days must be a whole number from 0 to " +
                                std::to_string(kLongestReminderDays) + ": " + std::to_string(default_days));
    const std::string day = checked_day(today);
    const Date date = *read_iso_date(day);
    const std::string default_end = format_date(add_days(date, default_days));

    ReminderList list;
    sql::Connection connection = get_connection();
    // One read transaction: the titles come from the same state of the file as the counts.
    connection.exec("BEGIN");
    // Two walks of idx_tasks_reminders give the counts, the ids and the order.
    // The first few are picked here rather than by ORDER BY ... LIMIT, for
    // which SQLite prefers the plain due-date index and wades through the done
    // tasks of years past.
    std::vector<std::pair<std::string, std::int64_t>> order;
    for (const char* query : {kDueByDefault, kDueByOwnWindow}) {
        sql::Statement due = connection.prepare(query);
        due.bind(1, day);
        if (query == kDueByDefault) due.bind(2, default_end);
        while (due.step()) {
            std::string due_date = due.get_text(1);
            const int compared = due_date.compare(day);
            ++(compared < 0 ? list.overdue : compared == 0 ? list.today : list.soon);
            list.ids.push_back(due.get_int(0));
            order.emplace_back(std::move(due_date), list.ids.back());
        }
    }
    const auto shown = order.begin() + static_cast<std::ptrdiff_t>(std::min(limit, order.size()));
    std::partial_sort(order.begin(), shown, order.end());

    sql::Statement title = connection.prepare("SELECT title FROM tasks WHERE id = ?");
    for (auto at = order.begin(); at != shown; ++at) {
        title.bind(1, at->second);
        // Always there: the read transaction still sees the row the index named.
        title.step();
        const int compared = at->first.compare(day);
        list.items.push_back({at->second, title.get_text(0), at->first,
                              compared < 0    ? ReminderItem::When::overdue
                              : compared == 0 ? ReminderItem::When::today
                                              : ReminderItem::When::soon});
        title.reset();
    }
    return list;
}

void Database::mark_reminded(const std::vector<std::int64_t>& ids, const std::string& today) {
    const std::string day = checked_day(today);
    if (ids.empty()) return;
    _execute_with_retry([&](sql::Connection& connection) {
        sql::Statement stamp = connection.prepare("UPDATE tasks SET last_reminded = ? WHERE id = ?");
        for (const std::int64_t id : ids) {
            stamp.bind(1, day).bind(2, id);
            stamp.run();
            stamp.reset();
        }
    });
}

}  // namespace lumiro
