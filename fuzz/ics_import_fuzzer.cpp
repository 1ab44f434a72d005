// Calendar files read for import, and single resources as a server sends
// them: any bytes end in a preview, a refusal or a cancel asked for, never
// in a crash or another kind of failure.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "core/store/calendar_store.h"
#include "core/store/database.h"

namespace {
void check(bool holds) {
    if (!holds) __builtin_trap();
}

// One store for the whole run, with a task, a person and a category the
// entries can match; previews only read it.
lumiro::Database& store() {
    static std::unique_ptr<lumiro::Database> db = [] {
        char folder[] = "/tmp/ics_import_fuzzer_XXXXXX";
        check(::mkdtemp(folder) != nullptr);
        auto made = std::make_unique<lumiro::Database>(std::string(folder) + "/lumiro.db");
        made->add_person("Ana");
        made->add_task({.title = "Present", .due_date = "2026-01-31"});
        return made;
    }();
    return *db;
}

void check_resource(std::string_view text) {
    const lumiro::CalendarResource resource = lumiro::read_calendar_resource(text);
    if (!resource.problem.empty()) return;
    check(!resource.uid.empty() && !resource.task.title.empty());
    check(!resource.task.description ||
          resource.task.description->size() <= lumiro::kMaxImportedDescriptionBytes);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    check_resource(text);
    // An input ending in a digit also asks for a cancel after that many reports.
    const bool cancels = size > 0 && text.back() >= '0' && text.back() <= '9';
    std::size_t reports_left = cancels ? static_cast<std::size_t>(text.back() - '0') : 0;
    std::size_t last_done = 0;
    const lumiro::ImportProgress progress = [&](std::size_t done, std::size_t total) {
        check(done <= total && done >= last_done);
        last_done = done;
        return !cancels || reports_left-- > 0;
    };
    lumiro::ImportPreview preview;
    try {
        preview = lumiro::preview_import(store(), text, progress);
    } catch (const lumiro::ImportCancelled&) {
        check(cancels);
        return 0;
    } catch (const lumiro::CalendarFileError& failure) {
        check(!std::string_view(failure.what()).empty());
        check(!lumiro::to_string(failure.problem()).empty());
        return 0;
    }
    check(preview.adds + preview.updates + preview.skips == preview.items.size());
    // One closed calendar is read a child at a time; with an empty calendar
    // before it, the same text is read as one tree, and must read the same.
    // A file that is not one closed calendar is read as one tree already,
    // where what stands outside its calendar may change how libical takes
    // what follows.
    if (lumiro::reads_entry_by_entry(text)) {
        try {
            std::string_view body = text;
            if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
            const lumiro::ImportPreview whole =
                lumiro::preview_import(store(), "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n" + std::string(body));
            check(whole.items.size() == preview.items.size() && whole.skips == preview.skips);
            for (std::size_t i = 0; i < whole.items.size(); ++i) {
                const lumiro::ImportItem& a = whole.items[i];
                const lumiro::ImportItem& b = preview.items[i];
                check(a.action == b.action && a.uid == b.uid && a.task.title == b.task.title &&
                      a.task.due_date == b.task.due_date && a.reason_detail == b.reason_detail &&
                      a.notes == b.notes);
            }
        } catch (const lumiro::CalendarFileError&) {
            // Read as one tree, the file may be over that way's smaller limits.
        }
    }
    for (const lumiro::ImportItem& item : preview.items) {
        if (item.action == lumiro::ImportAction::skip) continue;
        // What would be stored fits the store's limits and has a title.
        check(!item.task.title.empty() && item.task.title.size() <= lumiro::kMaxImportedTitleBytes);
        check(!item.task.description ||
              item.task.description->size() <= lumiro::kMaxImportedDescriptionBytes);
        check(!item.task.due_date || item.task.due_date->size() == 10);
        check(item.action != lumiro::ImportAction::update || item.task_id.has_value());
        for (const lumiro::ImportNote& note : item.notes) {
            // The kept rule: its bytes and a closing ellipsis at most.
            check(note.kind != lumiro::ImportNoteKind::rule_kept_as_text ||
                  note.detail.size() <= lumiro::kMaxKeptRuleBytes + 3);
        }
    }
    return 0;
}
