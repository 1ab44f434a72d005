#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/clock.h"
#include "core/store/database.h"

namespace lumiro {

// Fixed sizes and a fixed seed, for tests and benchmarks only; the program
// itself always draws its sizes and seeds from the system's entropy source.
struct DemoOverrides {
    std::optional<int> num_people;
    std::optional<int> num_categories;
    std::optional<int> num_templates;
    std::optional<int> num_tasks;
    std::optional<std::uint64_t> seed;
};

// Fills a database with a large, realistic set of people, categories,
// templates and tasks. It only adds rows; nothing is deleted or merged.
class DemoDataGenerator {
public:
    // Opens the store on db_path (creating the schema when needed) and draws
    // the sizes. Progress lines go to `out` (standard output by default).
    explicit DemoDataGenerator(const std::string& db_path = "lumiro.db", std::ostream* out = nullptr,
                               const DemoOverrides& overrides = {});

    // The names categories are drawn from, in their listed order, and the
    // titles tasks are drawn from.
    static std::span<const std::string_view> category_names();
    static std::span<const std::string_view> task_titles();

    Database db;
    Date today;
    int num_people = 0;
    int num_categories = 0;
    int num_templates = 0;
    int num_tasks = 0;
    std::map<std::string, double> due_date_dist;
    std::map<std::string, double> status_dist;
    std::map<std::string, double> priority_dist;
    double recurring_percent = 0;
    std::map<std::string, double> edge_cases;
    // Rows inserted so far, under "people", "categories", "templates", "tasks".
    std::map<std::string, std::int64_t> generated_counts;

    std::vector<std::int64_t> generate_people();
    std::vector<std::int64_t> generate_categories();
    std::vector<std::int64_t> generate_templates(const std::vector<std::int64_t>& category_ids,
                                                 const std::vector<std::int64_t>& people_ids);
    std::optional<std::string> get_due_date();
    std::string get_status(const std::optional<std::string>& due_date);
    void generate_tasks(const std::vector<std::int64_t>& category_ids,
                        const std::vector<std::int64_t>& people_ids);
    std::map<std::string, std::int64_t> generate_all();

private:
    // Writes one progress line; a failing output drops it.
    void _say(std::string_view line);

    std::mt19937_64 random_;
    std::ostream* out_;
};

// The command-line entry: fills "lumiro.db" in the working directory.
// `interactive` tells whether the input is a terminal a person types at.
// Returns the process's exit status.
int demo_main(std::istream& in, bool interactive, std::ostream& out, std::ostream& err);

// The command line's arguments (without the program's name): none means go
// on to demo_main. --help prints the usage and ends with 0; anything else
// prints it to `err` and ends with 2. Neither touches any file.
std::optional<int> demo_arguments(const std::vector<std::string>& arguments, std::ostream& out,
                                  std::ostream& err);

}  // namespace lumiro
