/*
 * Ties the calendar dialogs, the file kept up to date and the task store together. An import
 * passes through two stages: a pool thread turns the chosen file into a plan of preview rows plus
 * a function that applies them, and a queued call then hands the plan to the interface thread,
 * which opens the preview. Exports and live writes share one writing function. Saved live settings
 * are checked before they take effect, and a refused path is remembered so the export dialog does
 * not offer it. The destructor relies on order: cancel the read, drain the pool, then delete the
 * preview.
 */
#include "gui/calendar_files/calendar_exchange.h"

#include <QWidget>

#include "core/settings/live_file_path.h"
#include "core/store/calendar_store.h"
#include "core/texts/terminal_text.h"
#include "gui/calendar_files/calendar_export_dialog.h"

namespace lumiro {
namespace {

// The switch has no default, so a compiler that warns about unhandled enumerators can point out a
// new reason. The return after it covers a value outside the listed ones, which is then shown as
// malformed. preview_row passes reason_detail along as "detail" for the text.
const char* skip_key(SkipReason reason) {
    switch (reason) {
        case SkipReason::no_title:
            return "import_skip_no_title";
        case SkipReason::text_too_long:
            return "import_skip_text_too_long";
        case SkipReason::bad_date:
            return "import_skip_bad_date";
        case SkipReason::unterminated:
            return "import_skip_unterminated";
        case SkipReason::malformed:
            return "import_skip_malformed";
        case SkipReason::duplicate_uid:
            return "import_skip_duplicate_uid";
        case SkipReason::too_deep:
            return "import_skip_too_deep";
    }
    return "import_skip_malformed";
}

const char* note_key(ImportNoteKind kind) {
    switch (kind) {
        case ImportNoteKind::rule_kept_as_text:
            return "import_note_rule_kept";
        case ImportNoteKind::person_not_found:
            return "import_note_person_not_found";
        case ImportNoteKind::category_created:
            return "import_note_category_created";
        case ImportNoteKind::no_uid:
            return "import_note_no_uid";
        case ImportNoteKind::properties_not_kept:
            return "import_note_properties_not_kept";
    }
    return "import_note_no_uid";
}

// plan_calendar_import uses this when the file fails as a whole, so no rows exist. A problem with
// a single entry goes through skip_key instead and leaves the other rows in place.
const char* problem_key(CalendarFileProblem problem) {
    switch (problem) {
        case CalendarFileProblem::unreadable:
            return "calendar_problem_unreadable";
        case CalendarFileProblem::too_large:
            return "calendar_problem_too_large";
        case CalendarFileProblem::not_utf8:
            return "calendar_problem_not_utf8";
        case CalendarFileProblem::not_icalendar:
            return "calendar_problem_not_icalendar";
        case CalendarFileProblem::too_many_components:
            return "calendar_problem_too_many";
        case CalendarFileProblem::too_many_blocks:
            return "calendar_problem_too_many_blocks";
    }
    return "calendar_problem_unreadable";
}

// Gives the user's wording of a refusal. The log line in checked_saved_settings uses to_string
// instead, so the two texts can differ for the same refusal.
const char* refusal_key(LiveFileRefusal refusal) {
    switch (refusal) {
        case LiveFileRefusal::not_absolute:
            return "live_refused_not_absolute";
        case LiveFileRefusal::no_folder:
            return "live_refused_no_folder";
        case LiveFileRefusal::not_a_file:
            return "live_refused_not_a_file";
        case LiveFileRefusal::link:
            return "live_refused_link";
        case LiveFileRefusal::not_calendar:
            return "live_refused_not_calendar";
        case LiveFileRefusal::not_ics:
            return "live_refused_not_ics";
        case LiveFileRefusal::unreadable:
            return "live_refused_unreadable";
    }
    return "live_refused_unreadable";
}

// A row of the preview: what happens to the entry, and why in the user's words.
CalendarImportRow preview_row(const ImportItem& item, const Localization& loc) {
    CalendarImportRow row;
    row.title = QString::fromStdString(item.task.title);
    // An entry without a due date gets an empty cell.
    row.due = QString::fromStdString(item.task.due_date.value_or(""));
    QStringList notes;
    switch (item.action) {
        case ImportAction::add:
            row.state = CalendarImportRow::State::added;
            break;
        case ImportAction::update:
            row.state = CalendarImportRow::State::present;
            break;
        case ImportAction::unchanged:
            row.state = CalendarImportRow::State::unchanged;
            break;
        case ImportAction::skip:
            row.state = CalendarImportRow::State::skipped;
            // The skip reason goes in before the notes, so it comes first in the joined text. An
            // entry skipped with one note reads "reason; note", while an entry with neither gets
            // an empty note.
            notes << QString::fromStdString(loc.t(skip_key(item.reason), {{"detail", item.reason_detail}}));
            break;
    }
    for (const ImportNote& note : item.notes)
        notes << QString::fromStdString(loc.t(note_key(note.kind), {{"detail", note.detail}}));
    row.note = notes.join(QStringLiteral("; "));
    return row;
}

}  // namespace

// The target comes from `path`, not from settings.live_file_path, because the export dialog writes
// to a place just picked while its settings may still hold the earlier one. The live file's writer
// passes settings.live_file_path itself.
std::size_t write_calendar_file(const Database& db, const CalendarSettings& settings,
                                const std::string& path) {
    const CalendarExportOptions options{.kind = settings.todos ? CalendarKind::todos : CalendarKind::events,
                                        .all_tasks = settings.all_tasks,
                                        .alarm_days = settings.alarm_days};
    return export_calendar_file(db, path, options).written;
}

CalendarImportPlan plan_calendar_import(Database& db, const std::string& path, const Localization& loc,
                                        const ImportProgress& progress) {
    // Shared because the apply function outlives this call and is copied: std::function needs a
    // copyable callable, and every copy then refers to the same preview instead of duplicating its
    // items. Being const, it cannot change between what the rows show and what is applied.
    std::shared_ptr<const ImportPreview> preview;
    try {
        preview = std::make_shared<const ImportPreview>(preview_import_file(db, path, progress));
    } catch (const CalendarFileError& failure) {
        // The user's words for what is wrong with the file as a whole.
        throw InvalidValueError(loc.t(problem_key(failure.problem()), {{"detail", failure.detail()}}));
    }
    CalendarImportPlan plan;
    plan.rows.reserve(preview->items.size());
    for (const ImportItem& item : preview->items) plan.rows.push_back(preview_row(item, loc));
    // Holds the preview by shared ownership but the database by reference, so the database must
    // outlive each copy of this function. Nothing is applied until it is called, which the preview
    // dialog does on its own worker.
    plan.apply = [&db, preview](const ImportProgress& report) {
        const ImportResult result = apply_import(db, *preview, report);
        return CalendarImportCount{result.added, result.updated, result.unchanged};
    };
    return plan;
}

CalendarExchange::CalendarExchange(const DialogContext& context, AppLogger& logger, QWidget* window)
    // Owned by the application, not by the window, which may go first.
    : context_(context), logger_(logger), window_(window) {
    const Database& db = context_.db;
    live_ = new LiveCalendarFile(
        context_.db.events(),
        [&db](const CalendarSettings& settings) {
            // Again before every write: since the last one, the file may have
            // been swapped for a link or for someone else's file.
            if (const auto refusal = check_live_file_path(settings.live_file_path))
                throw Error(std::string("not written: ") + to_string(*refusal));
            write_calendar_file(db, settings, settings.live_file_path);
        },
        this);
    connect(live_, &LiveCalendarFile::failed, this, [this](const QString& path, const QString& reason) {
        // One bounded line, whatever the path and the system's words hold.
        const std::string file = terminal_text(path.toStdString());
        const std::string cause = terminal_text(reason.toStdString(), 1000);
        logger_.error("Calendar file not written: " + file + ": " + cause);
        emit status(context_.tq("msg_live_calendar_failed", {{"file", file}, {"error", cause}}));
    });
    // A successful write sends an empty status, which takes back an earlier failure message.
    connect(live_, &LiveCalendarFile::written, this, [this] { emit status(QString()); });
    // Comes after both connections, so a failure or a write reported from here on finds its
    // listener.
    live_->set_settings(checked_saved_settings());
}

// Switches the live file off in the returned copy only; the settings file keeps the refused path.
// That is why refused_path_ is recorded: show_export_dialog may read the same settings again and
// has to recognise the path. Settings with the live file off or without a path are returned
// unchecked, as there is nothing to write to.
CalendarSettings CalendarExchange::checked_saved_settings() {
    CalendarSettings saved = read_calendar_settings();
    if (!saved.live_file || saved.live_file_path.empty()) return saved;
    // Whoever can edit the settings file could otherwise have us replace any
    // file the user may write, at every start.
    const auto refusal = check_live_file_path(saved.live_file_path);
    if (!refusal) return saved;
    refused_path_ = saved.live_file_path;
    saved.live_file = false;
    const std::string shown = terminal_text(refused_path_);
    logger_.error("Calendar file from the settings refused: " + shown + ": " + to_string(*refusal));
    const QString text = context_.tq("msg_live_calendar_refused",
                                     {{"file", shown}, {"reason", context_.loc.t(refusal_key(*refusal))}});
    // Said once, when the window listens.
    QMetaObject::invokeMethod(
        this, [this, text] { emit status(text); }, Qt::QueuedConnection);
    return saved;
}

void CalendarExchange::show_export_dialog() {
    const Database& db = context_.db;
    // While a live file is active, its settings are the ones in force. Otherwise the saved choices
    // are read afresh, and after a refusal these still contain the refused path, which the next
    // check removes.
    CalendarSettings current = live_->settings().live_file ? live_->settings() : read_calendar_settings();
    // A refused file is not offered again as the place to write.
    if (!refused_path_.empty() && current.live_file_path == refused_path_) {
        current.live_file = false;
        current.live_file_path.clear();
    }
    auto* dialog = new CalendarExportDialog(
        context_, current,
        [&db](const CalendarSettings& settings, const std::string& path) {
            return write_calendar_file(db, settings, path);
        },
        window_);
    // The dialog emits this after a successful export, so the live file takes over the new
    // choices, including being switched off, without a restart.
    connect(dialog, &CalendarExportDialog::exported, this,
            [this](const CalendarSettings& settings) { live_->set_settings(settings); });
    dialog->show();
}

// The worker's task captures this object along with references to the database and the texts, so
// the pool has to be empty before any of them goes. Cancelling first keeps the wait short, since
// the reader stops at its next progress report. A result already queued for this object is dropped
// by Qt when the object is destroyed.
CalendarExchange::~CalendarExchange() {
    if (reading_) reading_->link().cancel();
    pool_.waitForDone();
    // Its import, if one runs, is stopped and waited for while the store is still there.
    delete dialog_.data();
}

void CalendarExchange::import_calendar() {
    // Keeps one read at a time. The progress window appears only after a delay, so the user can
    // still reach the button while a read is already running.
    if (reading_) return;
    const auto path = context_.prompts.open_file({context_.tq("calendar_import_title"),
                                                  QString::fromLatin1(kCalendarFileFilter),
                                                  QStringLiteral(".ics"), QString(), QString()});
    if (!path) return;
    reading_ = new CalendarImportProgress(context_, window_);
    Database& db = context_.db;
    const Localization& loc = context_.loc;
    // The path, the planner and the reporter are copied into the task, so a later set_planner
    // cannot affect a running read. The window pointer is not captured, because widgets belong to
    // the interface thread.
    pool_.start([this, &db, &loc, path = *path, planner = planner_, report = reading_->link().reporter()] {
        auto plan = std::make_shared<CalendarImportPlan>();
        std::string error;
        bool cancelled = false;
        try {
            *plan = planner(db, path.toStdString(), loc, report);
        } catch (const ImportCancelled&) {
            // Kept apart from the errors so that preview_read can end quietly instead of showing
            // an error message to a user who pressed Cancel.
            cancelled = true;
        } catch (const std::exception& failure) {
            error = failure.what();
        }
        // Delivered by the event loop; the pool is drained before this object goes.
        QMetaObject::invokeMethod(
            this, [this, path, plan, error, cancelled] { preview_read(path, plan, error, cancelled); },
            Qt::QueuedConnection);
    });
}

// Runs on the interface thread once the worker is done. Exactly one outcome is handled: a
// cancelled read is logged, a failed one is logged and shown, and otherwise the plan becomes a
// preview.
void CalendarExchange::preview_read(const QString& path, const std::shared_ptr<CalendarImportPlan>& plan,
                                    const std::string& error, bool cancelled) {
    // finish() has to come first because the progress window ignores a plain close while it is
    // unfinished. Clearing the pointer then makes idle() true and lets import_calendar start
    // again.
    if (reading_) reading_->finish();
    reading_ = nullptr;
    if (cancelled) {
        logger_.info("Calendar read cancelled: " + path.toStdString());
        return;
    }
    if (!error.empty()) {
        logger_.error("Calendar not read: " + path.toStdString() + ": " + error);
        context_.prompts.error(
            context_.tq("msg_error"),
            context_.tq("msg_calendar_unreadable", {{"file", path.toStdString()}, {"error", error}}));
        return;
    }
    // The rows are needed just for building the table, while the apply function is moved into the
    // dialog and keeps the parsed preview alive for as long as the dialog may import.
    dialog_ = new CalendarImportDialog(context_, path, plan->rows, std::move(plan->apply), window_);
    connect(dialog_, &CalendarImportDialog::imported, this,
            [this, file = path.toStdString()] { logger_.info("Calendar imported from " + file); });
    dialog_->show();
}

}  // namespace lumiro
