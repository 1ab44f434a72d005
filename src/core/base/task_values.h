#pragma once

#include <string_view>

// The words the store keeps in a task's status, priority, rule and history
// columns, and the filter names the lists ask for.
namespace lumiro {

inline constexpr std::string_view STATUS_OPEN = "OPEN";
inline constexpr std::string_view STATUS_DONE = "DONE";
inline constexpr std::string_view STATUS_OVERDUE = "OVERDUE";

inline constexpr std::string_view PRIORITY_LOW = "LOW";
inline constexpr std::string_view PRIORITY_NORMAL = "NORMAL";
inline constexpr std::string_view PRIORITY_HIGH = "HIGH";

inline constexpr std::string_view FILTER_STATUS_OPEN = "STATUS_OPEN";
inline constexpr std::string_view FILTER_STATUS_DONE = "STATUS_DONE";
inline constexpr std::string_view FILTER_STATUS_OVERDUE = "STATUS_OVERDUE";
inline constexpr std::string_view FILTER_DATE_TODAY = "DATE_TODAY";
inline constexpr std::string_view FILTER_DATE_7D = "DATE_7D";
inline constexpr std::string_view FILTER_DATE_30D = "DATE_30D";
inline constexpr std::string_view FILTER_TYPE_SINGLE = "TYPE_SINGLE";
inline constexpr std::string_view FILTER_TYPE_RECURRING = "TYPE_RECURRING";

inline constexpr std::string_view RULE_DAILY = "DAILY";
inline constexpr std::string_view RULE_WEEKLY = "WEEKLY";
inline constexpr std::string_view RULE_MONTHLY = "MONTHLY";
inline constexpr std::string_view RULE_YEARLY = "YEARLY";

inline constexpr std::string_view HISTORY_CREATED = "created";
inline constexpr std::string_view HISTORY_DONE = "done";
inline constexpr std::string_view HISTORY_REGENERATED = "regenerated";
inline constexpr std::string_view HISTORY_SKIPPED = "skipped";
// Both this program and the calendar server changed the task; the row's detail keeps what lost.
inline constexpr std::string_view HISTORY_CONFLICT = "conflict";
// A pull learnt that another program cancelled the task, or completed an
// occurrence of a series; a row of the latter kind is that occurrence's
// record here, and no resource of the server's.
inline constexpr std::string_view HISTORY_CANCELLED_ELSEWHERE = "cancelled_elsewhere";
inline constexpr std::string_view HISTORY_DONE_ELSEWHERE = "done_elsewhere";

}  // namespace lumiro
