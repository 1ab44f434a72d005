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
#include "core/online_backup.h"
#include "core/staged_file.h"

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

// The checked copy of an imported file, in the system's temporary folder.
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

std::pair<bool, std::string> Database::import_database(const std::string& import_path) {
    fs::path checked_copy;
    fs::path staged;
    const auto discard = [&]() noexcept {
        files::remove_database_files(staged);
        files::remove_database_files(checked_copy);
    };
    try {
        checked_copy = files::reserve_staging_file(fs::temp_directory_path(), kImportCopyPrefix, ".db");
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
        const fs::path folder = files::folder_of(live);
        staged = files::reserve_staging_file(folder, import_staging_prefix(live));
        fs::copy_file(checked_copy, staged, fs::copy_options::overwrite_existing);
        files::remove_database_files(checked_copy);
        checked_copy.clear();

        // The schema is brought up to date before the file goes live: a file
        // whose tables clash with ours fails here, and the data in use stays.
        Database prepared(*this);
        prepared.db_path = staged.string();
        prepared.init_database();

        std::error_code missing;
        const fs::file_status live_status = fs::status(live, missing);
        if (!missing && fs::exists(live_status)) fs::permissions(staged, live_status.permissions());
        files::sync_to_disk(staged, false);
        // Side files of the old database would be replayed into the new one.
        for (const char* side : {"-wal", "-shm", "-journal"}) fs::remove(db_path + side);
        fs::rename(staged, live);
        staged.clear();
        try {
            files::sync_to_disk(folder, true);
        } catch (const fs::filesystem_error&) {
            // The new database is in place; only the rename's durability across a power cut is less certain.
        }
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

void Database::_remove_import_leftovers() const noexcept {
    try {
        const fs::path live(db_path);
        const std::string staging = import_staging_prefix(live);
        files::remove_orphaned_staging_files(files::folder_of(live), staging, staging);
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
