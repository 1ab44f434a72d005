#pragma once

#include <string>
#include <string_view>

#include "core/calendar_files/icalendar.h"

namespace lumiro {

class Database;

// Calendar files against the store: what calendar_files maps between text and
// tasks, read from or written to a database.

// The database's own id, made once per file; part of every UID we write.
std::string store_id(const Database& db);

CalendarExport export_calendar(const Database& db, const CalendarExportOptions& options);

// export_calendar written with write_file_atomically, each entry as it is
// read: the text is never held whole. `text` stays empty.
CalendarExport export_calendar_file(const Database& db, const std::string& path,
                                    const CalendarExportOptions& options);

// preview_calendar with what the database holds. Reads the database, never writes it.
ImportPreview preview_import(const Database& db, std::string_view text, const ImportProgress& progress = {});
ImportPreview preview_import_file(const Database& db, const std::string& path,
                                  const ImportProgress& progress = {});

// Imports the items a preview found, all in one transaction: nothing is
// written when anything fails. A present task deleted since the preview is
// added again. A category is matched by name and made when missing (a name
// is all it needs); a person is only matched, never made, as people are
// chosen deliberately and a misspelt name would add a stranger.
ImportResult apply_import(Database& db, const ImportPreview& preview, const ImportProgress& progress = {});

}  // namespace lumiro
