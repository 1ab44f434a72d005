// lumiro-ics: writes the tasks of "lumiro.db" in the working directory to a
// calendar file, or reads one into it.
#include <charconv>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "core/database.h"
#include "core/icalendar.h"

namespace {

// Goes to standard output for --help, and to standard error after the problem when the command
// line is wrong.
constexpr const char* kUsage =
    "Usage: lumiro-ics [--db PATH] export [--todos|--events] [--all] [--alarm-days N] FILE\n"
    "       lumiro-ics [--db PATH] import FILE\n"
    "Works on lumiro.db in the current folder unless --db names another database.\n"
    "export writes all-day events (the default) or to-dos, of the tasks not done yet or, with --all,\n"
    "of every task, with a reminder N days before (3 by default, 0 for none).\n"
    "import lists what it will add, update and skip, then imports it in one go.\n";

// Returns the exit status, so a caller can report and leave in one statement. Status 2 stands for
// a wrong command line; work that failed gives 1.
int usage(const std::string& problem) {
    std::cerr << "lumiro-ics: " << problem << "\n" << kUsage;
    return 2;
}

// Takes the number only if the whole text is one: "3d" stops at the d, an empty text or a number
// too big for int fails in from_chars, and "-1" or "366" parse but fall outside 0 to 365. All of
// these give nullopt.
std::optional<int> read_days(const std::string& text) {
    int value = 0;
    const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (failure != std::errc() || end != text.data() + text.size() || value < 0 || value > 365)
        return std::nullopt;
    return value;
}

int run_export(const std::string& db_path, const std::vector<std::string>& arguments) {
    lumiro::CalendarExportOptions options;
    std::string file;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--todos") {
            options.kind = lumiro::CalendarKind::todos;
        } else if (argument == "--events") {
            options.kind = lumiro::CalendarKind::events;
        } else if (argument == "--all") {
            options.all_tasks = true;
        } else if (argument == "--alarm-days") {
            // The value is the next argument, and ++i steps over it so that the loop does not read
            // it again as a file name. The bound is tested first, so the option in last place
            // gives nullopt instead of a read past the end.
            const auto days = i + 1 < arguments.size() ? read_days(arguments[++i]) : std::nullopt;
            if (!days) return usage("--alarm-days needs a number of days from 0 to 365");
            options.alarm_days = *days;
        } else if (!argument.starts_with("-") && file.empty()) {
            // An empty file means that none was given so far, so a second name falls through to
            // the refusal below. A name that begins with a dash is refused too; ./-x gets through.
            file = argument;
        } else {
            return usage(std::string("unexpected argument ").append(argument));
        }
    }
    if (file.empty()) return usage("export needs a file to write");
    // Exporting from a database that is not there would only make an empty one.
    if (!std::filesystem::exists(db_path)) {
        std::cerr << "lumiro-ics: no database at " << db_path << "\n";
        return 1;
    }
    lumiro::Database db(db_path);
    const lumiro::CalendarExport result = lumiro::export_calendar_file(db, file, options);
    std::cout << "Wrote " << result.written << " tasks to " << file;
    if (result.undated_left_out > 0)
        std::cout << " (" << result.undated_left_out << " without a date left out)";
    std::cout << "\n";
    return 0;
}

int run_import(const std::string& db_path, const std::vector<std::string>& arguments) {
    if (arguments.size() != 1 || arguments[0].starts_with("-")) return usage("import needs one file to read");
    lumiro::Database db(db_path);
    const lumiro::ImportPreview preview = lumiro::preview_import_file(db, arguments[0]);
    // Counts the items from 1, also those that print nothing, so #2 is the second item of the
    // preview even if the first one has no line.
    std::size_t position = 0;
    for (const lumiro::ImportItem& item : preview.items) {
        ++position;
        std::string where = std::string("#")
                                .append(std::to_string(position))
                                .append(" ")
                                .append(item.kind == lumiro::CalendarKind::todos ? "VTODO" : "VEVENT");
        if (!item.uid.empty()) where.append(" ").append(item.uid);
        // An item can give a skip line and several notes. One to add or update that has no notes
        // shows up in the totals only.
        if (item.action == lumiro::ImportAction::skip) {
            std::cout << "skip " << where << ": " << lumiro::to_string(item.reason)
                      << (item.reason_detail.empty() ? "" : " ") << item.reason_detail << "\n";
        }
        for (const lumiro::ImportNote& note : item.notes) {
            std::cout << "note " << where << ": " << lumiro::to_string(note.kind)
                      << (note.detail.empty() ? "" : " ") << note.detail << "\n";
        }
    }
    std::cout << preview.adds << " to add, " << preview.updates << " to update, " << preview.skips
              << " skipped\n";
    // Applies the same preview that was just listed, with no question in between.
    const lumiro::ImportResult result = lumiro::apply_import(db, preview);
    std::cout << "Added " << result.added << ", updated " << result.updated << " tasks";
    if (result.categories_created > 0)
        std::cout << ", created " << result.categories_created << " categories";
    std::cout << "\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    std::string db_path = "lumiro.db";
    // --db counts only as the first argument and only with a value after it. A lone --db stays in
    // the list and ends as an unknown command; --db with a path and nothing more leaves the list
    // empty, which the next check reports.
    if (arguments.size() >= 2 && arguments[0] == "--db") {
        db_path = arguments[1];
        arguments.erase(arguments.begin(), arguments.begin() + 2);
    }
    if (arguments.empty()) return usage("say export or import");
    if (arguments[0] == "--help" || arguments[0] == "-h") {
        std::cout << kUsage;
        return 0;
    }
    const std::string command = arguments[0];
    arguments.erase(arguments.begin());
    try {
        if (command == "export") return run_export(db_path, arguments);
        if (command == "import") return run_import(db_path, arguments);
    } catch (const lumiro::CalendarFileError& failure) {
        // Handlers are tried in order, so the one for calendar files stands before the general
        // one. It adds the kind of problem in brackets.
        std::cerr << "lumiro-ics: " << failure.what() << " [" << lumiro::to_string(failure.problem())
                  << "]\n";
        return 1;
    } catch (const std::exception& failure) {
        std::cerr << "lumiro-ics: " << failure.what() << "\n";
        return 1;
    }
    return usage(std::string("unknown command ").append(command));
}
