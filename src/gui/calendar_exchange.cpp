/*
 * Moves tasks to and from iCalendar files and keeps one such file up to date while the program
 * runs. Both the export dialog and the live file write through write_calendar_file, so the same
 * settings give the same choice of tasks. Import has two steps: plan_calendar_import reads the
 * file and prepares the preview's rows, and the import into the database runs when the plan's
 * apply is called. Reasons and problems arrive as enum values and are turned into text keys before
 * they reach the user.
 */
#include "gui/calendar_exchange.h"

#include <QApplication>
#include <QScopeGuard>
#include <QWidget>

#include "core/icalendar.h"
#include "gui/calendar_export_dialog.h"

namespace lumiro {
namespace {

// The switch has no default label, so compilers that warn about unhandled enumerators can point to
// one added later. The return after it covers a value outside the enum.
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
    }
    return "import_note_no_uid";
}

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
    }
    return "calendar_problem_unreadable";
}

// A row of the preview: what happens to the entry, and why in the user's words.
CalendarImportRow preview_row(const ImportItem& item, const Localization& loc) {
    // A skipped entry gets its reason first, then the notes of the import follow in their own
    // order, all joined by "; ". An entry without a due date shows an empty one.
    CalendarImportRow row;
    row.title = QString::fromStdString(item.task.title);
    row.due = QString::fromStdString(item.task.due_date.value_or(""));
    QStringList notes;
    switch (item.action) {
        case ImportAction::add:
            row.state = CalendarImportRow::State::added;
            break;
        case ImportAction::update:
            // An update is shown as "present": the entry matches a task that is already here.
            row.state = CalendarImportRow::State::present;
            break;
        case ImportAction::skip:
            row.state = CalendarImportRow::State::skipped;
            notes << QString::fromStdString(loc.t(skip_key(item.reason), {{"detail", item.reason_detail}}));
            break;
    }
    for (const ImportNote& note : item.notes)
        notes << QString::fromStdString(loc.t(note_key(note.kind), {{"detail", note.detail}}));
    row.note = notes.join(QStringLiteral("; "));
    return row;
}

}  // namespace

std::size_t write_calendar_file(const Database& db, const CalendarSettings& settings,
                                const std::string& path) {
    const CalendarExportOptions options{.kind = settings.todos ? CalendarKind::todos : CalendarKind::events,
                                        .all_tasks = settings.all_tasks,
                                        .alarm_days = settings.alarm_days};
    return export_calendar_file(db, path, options).written;
}

// Translates only a CalendarFileError, which concerns the file as a whole; other exceptions pass
// through as they are. Trouble with single entries does not throw here but becomes a row with its
// reason.
CalendarImportPlan plan_calendar_import(Database& db, const std::string& path, const Localization& loc) {
    std::shared_ptr<const ImportPreview> preview;
    try {
        preview = std::make_shared<const ImportPreview>(preview_import_file(db, path));
    } catch (const CalendarFileError& failure) {
        // The user's words for what is wrong with the file as a whole.
        throw InvalidValueError(loc.t(problem_key(failure.problem()), {{"detail", failure.detail()}}));
    }
    CalendarImportPlan plan;
    plan.rows.reserve(preview->items.size());
    for (const ImportItem& item : preview->items) plan.rows.push_back(preview_row(item, loc));
    // The rows and the import come from the same preview, so the file is not read again and a
    // change to it in between cannot alter what the user agreed to. The shared pointer keeps the
    // preview alive as long as apply exists. The database is held by reference and must outlive
    // it.
    plan.apply = [&db, preview] {
        const ImportResult result = apply_import(db, *preview);
        return CalendarImportCount{result.added, result.updated};
    };
    return plan;
}

CalendarExchange::CalendarExchange(const DialogContext& context, AppLogger& logger, QWidget* window)
    // Owned by the application, not by the window, which may go first.
    : context_(context), logger_(logger), window_(window) {
    // The lambda below refers to the database through this name and does not capture the object
    // itself.
    const Database& db = context_.db;
    live_ = new LiveCalendarFile(
        context_.db.events(),
        [&db](const CalendarSettings& settings) {
            write_calendar_file(db, settings, settings.live_file_path);
        },
        this);
    // Both outcomes are connected before set_settings is called at the end, so none that follows
    // from it is missed.
    connect(live_, &LiveCalendarFile::failed, this, [this](const QString& path, const QString& reason) {
        logger_.error("Calendar file not written: " + path.toStdString() + ": " + reason.toStdString());
        emit status(context_.tq("msg_live_calendar_failed",
                                {{"file", path.toStdString()}, {"error", reason.toStdString()}}));
    });
    // A successful write sends an empty line, which takes back an earlier failure message.
    connect(live_, &LiveCalendarFile::written, this, [this] { emit status(QString()); });
    live_->set_settings(read_calendar_settings());
}

void CalendarExchange::show_export_dialog() {
    const Database& db = context_.db;
    // With the live file on, the dialog starts from the settings in use; otherwise it starts from
    // the saved ones.
    auto* dialog = new CalendarExportDialog(
        context_, live_->settings().live_file ? live_->settings() : read_calendar_settings(),
        [&db](const CalendarSettings& settings, const std::string& path) {
            return write_calendar_file(db, settings, path);
        },
        window_);
    // After an export the live file goes on with the settings just used in the dialog.
    connect(dialog, &CalendarExportDialog::exported, this,
            [this](const CalendarSettings& settings) { live_->set_settings(settings); });
    dialog->show();
}

void CalendarExchange::import_calendar() {
    const auto path = context_.prompts.open_file({context_.tq("calendar_import_title"),
                                                  QString::fromLatin1(kCalendarFileFilter),
                                                  QStringLiteral(".ics"), QString(), QString()});
    // Nothing was chosen, so there is nothing to report.
    if (!path) return;
    // Declared outside the try block because the dialog takes its parts afterwards.
    CalendarImportPlan plan;
    try {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // The guard ends with the try block, also when the plan throws. The normal cursor is
        // therefore back before the error prompt below opens.
        const auto restore_cursor = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
        plan = plan_calendar_import(context_.db, path->toStdString(), context_.loc);
    } catch (const std::exception& failure) {
        logger_.error("Calendar not read: " + path->toStdString() + ": " + failure.what());
        context_.prompts.error(context_.tq("msg_error"),
                               context_.tq("msg_calendar_unreadable",
                                           {{"file", path->toStdString()}, {"error", failure.what()}}));
        return;
    }
    // The dialog takes over the rows and the apply function, so the plan must not be used after
    // this.
    auto* dialog =
        new CalendarImportDialog(context_, *path, std::move(plan.rows), std::move(plan.apply), window_);
    // The path is copied into the handler as text, since this function has returned by the time
    // the user confirms the import.
    connect(dialog, &CalendarImportDialog::imported, this,
            [this, file = path->toStdString()] { logger_.info("Calendar imported from " + file); });
    dialog->show();
}

}  // namespace lumiro
