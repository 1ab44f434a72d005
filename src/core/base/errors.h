#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace lumiro {

// Failures are told apart by kind so that callers can react to each one
// separately; every kind keeps the engine's or the cause's message unchanged.
class Error : public std::runtime_error {
public:
    // `engine_code` is SQLite's extended result code when the engine
    // reported the failure, 0 otherwise.
    explicit Error(const std::string& message, int engine_code = 0)
        : std::runtime_error(message), engine_code_(engine_code) {}
    int engine_code() const noexcept { return engine_code_; }

private:
    int engine_code_;
};

// A value the caller supplied cannot be used (an unreadable date, for example).
class InvalidValueError : public Error {
public:
    using Error::Error;
};

// A date the user typed matches none of the forms we read. The window words
// the message in the user's language from `text`; the message itself stays
// English for the log.
class InvalidDateError : public InvalidValueError {
public:
    explicit InvalidDateError(std::string text)
        : InvalidValueError("Invalid date format: " + text + ". Expected YYYY-MM-DD"),
          text_(std::move(text)) {}
    const std::string& text() const noexcept { return text_; }

private:
    std::string text_;
};

// A date the store would compute lies after 9999-12-31, the last one
// "YYYY-MM-DD" can hold. The window words it in the user's language.
class DateOutOfRangeError : public InvalidValueError {
public:
    DateOutOfRangeError() : InvalidValueError("Next due date is out of range") {}
};

// The engine could not carry out a statement: locked, busy, input/output,
// a statement that does not prepare.
class OperationalError : public Error {
public:
    using Error::Error;
};

// The disk (or the file system's quota) had no room for what the engine had to write.
class DiskFullError : public OperationalError {
public:
    using OperationalError::OperationalError;
};

// True when another connection held a lock the statement needed (SQLite's
// busy or locked result): waiting and trying again may succeed.
bool is_lock_conflict(const Error& failure) noexcept;

// A NOT NULL, foreign key or other constraint refused the change.
class ConstraintError : public Error {
public:
    using Error::Error;
};

// Any other failure reported by the engine: a damaged file, a file that is
// not a database, misuse of the interface.
class DatabaseError : public Error {
public:
    using Error::Error;
};

// A backup was taken, but the copy failed SQLite's check: the database itself
// is damaged. The copy is kept at copy_path for whoever tries to rescue it.
class DamagedDatabaseError : public Error {
public:
    DamagedDatabaseError(const std::string& message, std::string copy, std::string check)
        : Error(message), copy_path(std::move(copy)), check_result(std::move(check)) {}
    std::string copy_path;
    std::string check_result;
};

// The spreadsheet writer is not available in this build.
class SpreadsheetUnavailableError : public Error {
public:
    using Error::Error;
};

}  // namespace lumiro
