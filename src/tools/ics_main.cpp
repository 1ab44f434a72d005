// lumiro-ics: writes the tasks of "lumiro.db" in the working directory to a
// calendar file, or reads one into it.
#include <charconv>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "core/base/staged_file.h"
#include "core/store/calendar_store.h"
#include "core/store/database.h"
#include "core/texts/terminal_text.h"

namespace {

constexpr const char* kUsage =
    "Usage: lumiro-ics [--db PATH] export [--todos|--events] [--all] [--alarm-days N] FILE\n"
    "       lumiro-ics [--db PATH] import [--create] FILE\n"
    "Works on lumiro.db in the current folder unless --db names another database, which must exist;\n"
    "import --create makes it when it does not.\n"
    "export writes all-day events (the default) or to-dos, of the tasks not done yet or, with --all,\n"
    "of every task, with a reminder N days before (3 by default, 0 for none) or the task's own.\n"
    "import lists what it will add, update and skip, then imports it in one go.\n";

using lumiro::terminal_text;

// Messages quote file names, UIDs and the parser's words; all of it may come
// from a hostile file, so it reaches the terminal escaped.
constexpr std::size_t kMessageLimit = 1000;

// Gives exit status 2 for a command line that cannot be understood; work that was understood but
// failed ends with 1.
int usage(const std::string& problem) {
    std::cerr << "lumiro-ics: " << terminal_text(problem, kMessageLimit) << "\n" << kUsage;
    return 2;
}

// Leaves the usage text out, since the command line itself was well formed.
int refuse_database(const std::string& problem) {
    std::cerr << "lumiro-ics: " << terminal_text(problem, kMessageLimit) << "\n";
    return 1;
}

std::optional<int> read_days(const std::string& text) {
    int value = 0;
    const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be the number: "7d" stops at the d and is refused, as are an empty text,
    // "+3" and a value too large for an int. "-1" parses and fails the range check.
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
            // Moving the index here consumes the number, so the next round does not take it for
            // the file name. It moves only if another argument exists.
            const auto days = i + 1 < arguments.size() ? read_days(arguments[++i]) : std::nullopt;
            if (!days) return usage("--alarm-days needs a number of days from 0 to 365");
            options.alarm_days = *days;
        } else if (!argument.starts_with("-") && file.empty()) {
            // Taken once; a second name fails the test above and is reported as unexpected. A file
            // whose name begins with a dash has to be given with a path, such as ./-tasks.ics.
            file = argument;
        } else {
            return usage(std::string("unexpected argument ").append(argument));
        }
    }
    if (file.empty()) return usage("export needs a file to write");
    // Checked before the database is opened, because opening can create it: a mistyped path should
    // give a message, not a new database.
    if (const auto problem = lumiro::files::existing_database_problem(db_path))
        return refuse_database(*problem);
    lumiro::Database db(db_path);
    const lumiro::CalendarExport result = lumiro::export_calendar_file(db, file, options);
    std::cout << "Wrote " << result.written << " tasks to " << terminal_text(file, kMessageLimit);
    if (result.undated_left_out > 0)
        std::cout << " (" << result.undated_left_out << " without a date left out)";
    std::cout << "\n";
    return 0;
}

int run_import(const std::string& db_path, const std::vector<std::string>& arguments) {
    // Recognised only in first place. "import FILE --create" has two arguments where one is
    // expected and ends in the usage text.
    const bool create = !arguments.empty() && arguments[0] == "--create";
    const std::size_t first = create ? 1 : 0;
    if (arguments.size() != first + 1 || arguments[first].starts_with("-"))
        return usage("import needs one file to read");
    if (!create) {
        if (const auto problem = lumiro::files::existing_database_problem(db_path))
            return refuse_database(*problem);
    }
    lumiro::Database db(db_path);
    // The same preview is listed and then handed to apply_import(), with no question asked in
    // between.
    const lumiro::ImportPreview preview = lumiro::preview_import_file(db, arguments[first]);
    std::size_t position = 0;
    for (const lumiro::ImportItem& item : preview.items) {
        // Counts every item, also those that print nothing, so the number is the item's place in
        // the preview: if only the second item is skipped, its line says #2.
        ++position;
        std::string where = std::string("#")
                                .append(std::to_string(position))
                                .append(" ")
                                .append(item.kind == lumiro::CalendarKind::todos ? "VTODO" : "VEVENT");
        if (!item.uid.empty()) where.append(" ").append(terminal_text(item.uid));
        // Only skipped items and notes get lines of their own; additions and updates show in the
        // totals. A skipped item with notes prints both.
        if (item.action == lumiro::ImportAction::skip) {
            std::cout << "skip " << where << ": " << lumiro::to_string(item.reason)
                      << (item.reason_detail.empty() ? "" : " ") << terminal_text(item.reason_detail) << "\n";
        }
        for (const lumiro::ImportNote& note : item.notes) {
            std::cout << "note " << where << ": " << lumiro::to_string(note.kind)
                      << (note.detail.empty() ? "" : " ") << terminal_text(note.detail) << "\n";
        }
    }
    // These are the planned numbers; those printed after the import come from its own result.
    std::cout << preview.adds << " to add, " << preview.updates << " to update, " << preview.unchanged
              << " unchanged, " << preview.skips << " skipped\n";
    const lumiro::ImportResult result = lumiro::apply_import(db, preview);
    std::cout << "Added " << result.added << ", updated " << result.updated << ", unchanged "
              << result.unchanged << " tasks";
    if (result.categories_created > 0)
        std::cout << ", created " << result.categories_created << " categories";
    std::cout << "\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    std::string db_path = "lumiro.db";
    // Accepted only before the command. A lone --db without a path is not caught here and ends as
    // an unknown command.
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
        std::cerr << "lumiro-ics: " << terminal_text(failure.what(), kMessageLimit) << " ["
                  << lumiro::to_string(failure.problem()) << "]\n";
        return 1;
    } catch (const std::exception& failure) {
        std::cerr << "lumiro-ics: " << terminal_text(failure.what(), kMessageLimit) << "\n";
        return 1;
    }
    // Reached only when the command is neither of the two, since each branch and each handler
    // above returns.
    return usage(std::string("unknown command ").append(command));
}
