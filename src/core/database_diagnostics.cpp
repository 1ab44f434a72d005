/*
 * Each of these three Database methods returns an empty map without reading or changing the
 * object.
 */
#include "core/database.h"

namespace lumiro {

std::map<std::string, std::int64_t> Database::get_test_kpi_stats() const { return {}; }
std::map<std::string, std::int64_t> Database::test_overdue_update() { return {}; }
std::map<std::string, std::int64_t> Database::get_filter_test_results() const { return {}; }

}  // namespace lumiro
