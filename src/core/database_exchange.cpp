#include <fcntl.h>
#include <sys/stat.h>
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

#include "core/database.h"

namespace lumiro {
namespace fs = std::filesystem;

namespace {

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

[[noreturn]] void throw_errno(const char* what, const fs::path& path) {
    throw fs::filesystem_error(what, path, std::error_code(errno, std::generic_category()));
}

fs::path folder_of(const fs::path& file) {
    return file.has_parent_path() ? file.parent_path() : fs::path(".");
}

// A name beside `file` that file choosers do not show.
std::string hidden_name(const fs::path& file, const std::string& suffix) {
    std::string name = ".";
    name += file.filename().string();
    name += suffix;
    return name;
}

void remove_quietly(const fs::path& path) noexcept {
    if (path.empty()) return;
    std::error_code ignored;
    fs::remove(path, ignored);
}

// A new empty file under a name nobody else holds; the caller removes it.
fs::path reserve_unique_file(const fs::path& folder, const std::string& stem, const std::string& suffix) {
    const std::string pattern = (folder / (stem + "XXXXXX" + suffix)).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkstemps(name.data(), static_cast<int>(suffix.size()));
    if (fd < 0) throw_errno("cannot create a temporary file", pattern);
    ::close(fd);
    return fs::path(name.data());
}

void sync_to_disk(const fs::path& path, bool is_folder) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (is_folder ? O_DIRECTORY : 0));
    if (fd < 0) throw_errno("cannot open for flushing", path);
    const int rc = ::fsync(fd);
    const int cause = errno;
    ::close(fd);
    // Some file systems cannot flush a folder; the rename is then as durable as they allow.
    if (rc != 0 && !(is_folder && cause == EINVAL)) {
        errno = cause;
        throw_errno("cannot flush to disk", path);
    }
}

// A copy of an imported file also gets SQLite's side files if it was opened
// in write-ahead mode; none of them may stay behind.
void remove_with_side_files(const fs::path& database) noexcept {
    if (database.empty()) return;
    for (const char* side : {"", "-wal", "-shm", "-journal"}) remove_quietly(database.string() + side);
}

// Texts longer than a cell can hold are cut at a character boundary, and
// broken UTF-8 is repaired, because either would make Excel refuse the file.
const char* cell_text(const std::string& text, std::string& buffer) {
    const bool ascii =
        std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii && text.size() <= static_cast<std::size_t>(kCellTextLimit)) return text.c_str();
    QString wide = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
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
        fs::copy_file(db_path, export_path, fs::copy_options::overwrite_existing);
        fs::last_write_time(export_path, fs::last_write_time(db_path));
    } catch (const fs::filesystem_error& failure) {
        throw Error("Cannot export the database to " + export_path + ": " + failure.code().message());
    }
}

std::pair<bool, std::string> Database::import_database(const std::string& import_path) {
    fs::path checked_copy;
    fs::path staged;
    const auto discard = [&]() noexcept {
        remove_quietly(staged);
        remove_with_side_files(checked_copy);
    };
    try {
        checked_copy = reserve_unique_file(fs::temp_directory_path(), "lumiro_import_", ".db");
        fs::copy_file(import_path, checked_copy, fs::copy_options::overwrite_existing);

        std::string verdict;
        {
            sql::Connection check(checked_copy.string(), busy_timeout_ms);
            check.exec("PRAGMA foreign_keys = ON");
            sql::Statement statement = check.prepare("PRAGMA integrity_check");
            if (statement.step()) verdict = statement.get_text(0);
        }
        if (verdict != "ok") {
            discard();
            return {false, "Database integrity check failed: " + verdict};
        }

        // The new file is prepared beside the live one and renamed over it in
        // one step, so the live file is always either the old database or the
        // new one, never a mixture.
        const fs::path live(db_path);
        const fs::path folder = folder_of(live);
        staged = reserve_unique_file(folder, hidden_name(live, ".import-"), "");
        fs::copy_file(checked_copy, staged, fs::copy_options::overwrite_existing);
        std::error_code missing;
        const fs::file_status live_status = fs::status(live, missing);
        if (!missing && fs::exists(live_status)) fs::permissions(staged, live_status.permissions());
        sync_to_disk(staged, false);
        // Side files of the old database would be replayed into the new one.
        for (const char* side : {"-wal", "-shm", "-journal"}) fs::remove(db_path + side);
        fs::rename(staged, live);
        staged.clear();
        sync_to_disk(folder, true);
        remove_with_side_files(checked_copy);
        checked_copy.clear();

        init_database();
        return {true, "Database imported successfully"};
    } catch (const fs::filesystem_error& failure) {
        discard();
        return {false, "Import failed: " + describe(failure)};
    } catch (const std::exception& failure) {
        discard();
        return {false, std::string("Import failed: ") + failure.what()};
    } catch (...) {
        discard();
        return {false, "Import failed: unknown error"};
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
    const fs::path staging = folder_of(target) / hidden_name(target, partial);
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
