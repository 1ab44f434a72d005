#include <unistd.h>
#include <xlsxwriter.h>

#include <QString>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "core/base/staged_file.h"
#include "core/store/database.h"
#include "core/store/online_backup.h"

namespace lumiro {
namespace fs = std::filesystem;

namespace {

// The workbook's column set and order are fixed: other programs read it by position.
constexpr std::array<const char*, 16> kTaskColumns = {
    "id",           "title",           "description",         "due_date",
    "priority",     "status",          "category_id",         "person_id",
    "is_recurring", "recurrence_rule", "recurrence_interval", "created_at",
    "updated_at",   "completed_at",    "category_name",       "person_name",
};

// Excel refuses a cell longer than this many UTF-16 units.
constexpr qsizetype kCellTextLimit = 32767;

std::string describe(const fs::filesystem_error& failure) {
    std::string message = failure.code().message();
    if (!failure.path1().empty()) message += ": " + failure.path1().string();
    return message;
}

// The checked copy of an imported file, in the system's temporary folder,
// in versions that made one.
constexpr const char* kImportCopyPrefix = "lumiro_import_";

// A name beside `file` that file choosers do not show.
std::string hidden_name(const fs::path& file, const std::string& suffix) {
    std::string name = ".";
    name += file.filename().string();
    name += suffix;
    return name;
}

// The new database waits under this name beside the live file until it is renamed over it.
std::string import_staging_prefix(const fs::path& live) {
    return hidden_name(live, ".import-");
}

void remove_quietly(const fs::path& path) noexcept {
    if (path.empty()) return;
    std::error_code ignored;
    fs::remove(path, ignored);
}

// Texts longer than a cell can hold are cut at a character boundary, and
// broken UTF-8 is repaired, because either would make Excel refuse the file.
// NUL characters are left out: the writer takes C strings, so the text after
// one would be lost.
const char* cell_text(const std::string& text, std::string& buffer) {
    const bool plain = std::all_of(text.begin(), text.end(),
                                   [](char c) { return c != '\0' && static_cast<unsigned char>(c) < 0x80; });
    if (plain && text.size() <= static_cast<std::size_t>(kCellTextLimit)) return text.c_str();
    QString wide = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    wide.remove(QChar(u'\0'));
    if (wide.size() > kCellTextLimit) {
        qsizetype cut = kCellTextLimit;
        if (wide.at(cut - 1).isHighSurrogate()) --cut;
        wide.truncate(cut);
    }
    buffer = wide.toStdString();
    return buffer.c_str();
}

struct WorkbookFree {
    void operator()(lxw_workbook* workbook) const { lxw_workbook_free(workbook); }
};

// The folder the workbook's own scratch files go to; the library's default
// (tmpfile) ignores TMPDIR, which matters where /tmp is small or read-only.
std::string spreadsheet_scratch_folder() {
    std::error_code failed;
    const fs::path folder = fs::temp_directory_path(failed);
    if (failed || !fs::is_directory(folder, failed)) return {};
    return folder.string();
}

}  // namespace

void Database::export_database(const std::string& export_path) const {
    try {
        write_database_copy(*this, export_path);
    } catch (const fs::filesystem_error& failure) {
        throw Error("Cannot export the database to " + export_path + ": " + failure.code().message());
    } catch (const std::exception& failure) {
        throw Error("Cannot export the database to " + export_path + ": " + failure.what());
    }
}

namespace {

constexpr std::uintmax_t kMegabyte = std::uintmax_t{1000} * 1000;

// The room an import asks for beside the live file, for a copy of
// `database_bytes`. The copy is brought up to date there before it goes
// live, which may add tables and indexes and writes a log of its own; and the
// file system keeps blocks of its own for a file. Asking a tenth more and a
// megabyte leaves the data in use alone rather than fail half-way through.
std::uintmax_t room_for_copy(std::uintmax_t database_bytes) {
    return database_bytes + database_bytes / 10 + kMegabyte;
}

ImportOutcome no_space(std::uintmax_t needed) {
    // Rounded up: a figure below what is needed would not be enough.
    const std::uintmax_t megabytes = (needed + kMegabyte - 1) / kMegabyte;
    return {
        false,
        "Import failed: not enough space beside the database (needs " + std::to_string(megabytes) + " MB)",
        ImportOutcome::Failure::no_space,
        needed,
        {}};
}

ImportOutcome failed(const std::string& cause) {
    return {false, "Import failed: " + cause, ImportOutcome::Failure::other, 0, {}};
}

}  // namespace

ImportOutcome replace_database_file(const std::string& live_path, const std::string& source_path,
                                    int busy_timeout_ms) {
    return replace_database_file(live_path, source_path, busy_timeout_ms, files::free_space);
}

ImportOutcome replace_database_file(const std::string& live_path, const std::string& source_path,
                                    int busy_timeout_ms, const FreeSpaceQuery& free_space) {
    fs::path staged;
    std::uintmax_t needed = 0;
    const auto discard = [&]() noexcept { files::remove_database_files(staged); };
    try {
        // A link stays a link: the file it leads to (in a synchronised
        // folder, say) is what the program has been using, and is replaced
        // in its own folder, where a rename over it is one step.
        const fs::path live = files::resolve_links(live_path);
        const fs::path folder = files::folder_of(live);

        // The copy is written straight beside the live file, so a disk too
        // full for it is told as such before anything is written, and
        // nothing is copied twice.
        {
            sql::ReadOnlyFile source(source_path, busy_timeout_ms);
            needed = room_for_copy(source.database_bytes());
            if (free_space) {
                const std::optional<std::uintmax_t> available = free_space(folder);
                if (available && *available < needed) return no_space(needed);
            }
            staged = files::reserve_staging_file(folder, import_staging_prefix(live));
            sql::backup_to(source.connection(), staged.string(), busy_timeout_ms);
        }

        // The engine reports each finding as a row of its own, "ok" alone when there are none.
        std::vector<std::string> findings;
        {
            sql::Connection check(staged.string(), busy_timeout_ms);
            check.exec("PRAGMA foreign_keys = ON");
            sql::Statement statement = check.prepare("PRAGMA integrity_check");
            while (statement.step()) findings.push_back(statement.get_text(0));
        }
        if (findings != std::vector<std::string>{"ok"}) {
            discard();
            std::string verdict;
            for (const std::string& finding : findings) {
                if (!verdict.empty()) verdict += '\n';
                verdict += finding;
            }
            return {false, "Database integrity check failed: " + verdict, ImportOutcome::Failure::integrity,
                    0, std::move(findings)};
        }

        // The schema is brought up to date before the file goes live: a file
        // whose tables clash with ours fails here, and the data in use stays.
        {
            Database prepared(Database::Untouched{}, staged.string(), busy_timeout_ms);
            prepared.init_database();
            // The file's record of a calendar server is from another time (or
            // another program): the next sync starts from nothing, so it can
            // neither undo the server's later changes nor delete what it lacks.
            prepared.reset_sync_state();
        }

        std::error_code missing;
        const fs::file_status live_status = fs::status(live, missing);
        if (!missing && fs::exists(live_status)) fs::permissions(staged, live_status.permissions());
        files::sync_to_disk(staged, false);
        // Side files of the old database would be replayed into the new one.
        for (const char* side : {"-wal", "-shm", "-journal"}) fs::remove(live.string() + side);
        // The live file is always either the old database or the new one,
        // never a mixture.
        fs::rename(staged, live);
        staged.clear();
        try {
            files::sync_to_disk(folder, true);
        } catch (const fs::filesystem_error&) {
            // The new database is in place; only the rename's durability across a power cut is less certain.
        }
        return {true, "Database imported successfully", ImportOutcome::Failure::none, 0, {}};
    } catch (const DiskFullError&) {
        discard();
        return no_space(needed);
    } catch (const fs::filesystem_error& failure) {
        discard();
        if (failure.code() == std::errc::no_space_on_device) return no_space(needed);
        return failed(describe(failure));
    } catch (const std::exception& failure) {
        discard();
        return failed(failure.what());
    } catch (...) {
        discard();
        return failed("unknown error");
    }
}

ImportOutcome Database::replace_database_from(const std::string& source_path) {
    ImportOutcome outcome = replace_database_file(db_path, source_path, busy_timeout_ms, free_space);
    if (outcome.ok) {
        try {
            emit events_->changed(kAllData);
        } catch (...) {
            // A listener's failure is its own; the replacement stands.
        }
    }
    return outcome;
}

std::pair<bool, std::string> Database::import_database(const std::string& import_path) {
    ImportOutcome outcome = replace_database_from(import_path);
    return {outcome.ok, std::move(outcome.message)};
}

std::optional<std::int64_t> Database::count_records_in_file(const std::string& path) noexcept {
    try {
        std::error_code unreadable;
        if (fs::file_size(path, unreadable) == 0 && !unreadable) return 0;
        sql::ReadOnlyFile file(path);
        sql::Connection& connection = file.connection();
        std::int64_t records = 0;
        for (const char* table : {"tasks", "templates", "categories", "people"}) {
            sql::Statement present =
                connection.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
            present.bind(1, std::string(table));
            if (!present.step()) {
                // Without a tasks table the file is not one of ours.
                if (std::string_view(table) == "tasks") return std::nullopt;
                continue;
            }
            // The name comes from the list above, never from the file.
            sql::Statement count = connection.prepare("SELECT COUNT(*) FROM " + std::string(table));
            count.step();
            records += count.get_int(0);
        }
        return records;
    } catch (...) {
        return std::nullopt;
    }
}

void Database::_remove_import_leftovers() const noexcept {
    try {
        fs::path live(db_path);
        try {
            live = files::resolve_links(live);
        } catch (const fs::filesystem_error&) {
            // A loop of links: the start fails on it soon enough.
        }
        const std::string staging = import_staging_prefix(live);
        files::remove_orphaned_staging_files(files::folder_of(live), staging, staging);
        // Older versions checked a copy in the system's temporary folder first.
        std::error_code no_folder;
        const fs::path temporary = fs::temp_directory_path(no_folder);
        if (!no_folder) files::remove_orphaned_staging_files(temporary, kImportCopyPrefix, kImportCopyPrefix);
    } catch (...) {
        // Out of memory: the leftovers wait for the next start.
    }
}

// SpreadsheetUnavailableError belongs to builds without a spreadsheet writer;
// this one always links libxlsxwriter, so it never arises here.
std::size_t Database::export_to_excel(const std::string& export_path) const {
    const std::vector<Task> tasks = get_tasks();
    if (tasks.empty()) return 0;

    // Written under another name and renamed at the end, so a workbook that
    // fails half-way never appears at export_path nor replaces an older one.
    const fs::path target(export_path);
    std::string partial = ".";
    partial += std::to_string(::getpid());
    partial += ".partial";
    const fs::path staging = files::folder_of(target) / hidden_name(target, partial);
    // Trying the file first reports a missing or closed folder before any work.
    if (std::FILE* probe = std::fopen(staging.c_str(), "wb")) {
        std::fclose(probe);
    } else {
        throw Error("Cannot write " + export_path + ": " + std::strerror(errno));
    }
    struct StagingGuard {
        fs::path path;
        ~StagingGuard() { remove_quietly(path); }
    } guard{staging};

    std::string scratch = spreadsheet_scratch_folder();
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    options.tmpdir = scratch.empty() ? nullptr : scratch.data();
    std::unique_ptr<lxw_workbook, WorkbookFree> workbook(workbook_new_opt(staging.c_str(), &options));
    if (!workbook) throw Error("Cannot write " + export_path + ": the workbook could not be started");
    lxw_worksheet* sheet = workbook_add_worksheet(workbook.get(), "Tasks");
    if (!sheet) throw Error("Cannot write " + export_path + ": the worksheet could not be added");
    lxw_format* heading = workbook_add_format(workbook.get());
    if (heading) format_set_bold(heading);

    lxw_row_t row = 0;
    lxw_col_t column = 0;
    const auto check = [&](lxw_error code) {
        if (code != LXW_NO_ERROR) {
            throw Error("Cannot write row " + std::to_string(row + 1) + " of " + export_path + ": " +
                        lxw_strerror(code));
        }
    };
    std::string buffer;
    const auto put_text = [&](const std::optional<std::string>& value) {
        if (value) check(worksheet_write_string(sheet, row, column, cell_text(*value, buffer), nullptr));
        ++column;
    };
    const auto put_number = [&](const std::optional<std::int64_t>& value) {
        if (value) check(worksheet_write_number(sheet, row, column, static_cast<double>(*value), nullptr));
        ++column;
    };

    for (const char* name : kTaskColumns) {
        check(worksheet_write_string(sheet, row, column, name, heading));
        ++column;
    }
    for (const Task& task : tasks) {
        ++row;
        column = 0;
        put_number(task.id);
        put_text(task.title);
        put_text(task.description);
        put_text(task.due_date);
        put_text(task.priority);
        put_text(task.status);
        put_number(task.category_id);
        put_number(task.person_id);
        put_number(task.is_recurring);
        put_text(task.recurrence_rule);
        put_number(task.recurrence_interval);
        put_text(task.created_at);
        put_text(task.updated_at);
        put_text(task.completed_at);
        put_text(task.category_name);
        put_text(task.person_name);
    }

    const lxw_error closed = workbook_close(workbook.release());
    if (closed != LXW_NO_ERROR) throw Error("Cannot write " + export_path + ": " + lxw_strerror(closed));
    std::error_code renamed;
    fs::rename(staging, target, renamed);
    if (renamed) throw Error("Cannot write " + export_path + ": " + renamed.message());
    guard.path.clear();
    return tasks.size();
}

}  // namespace lumiro
