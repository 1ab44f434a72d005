/*
 * Rewrites the calendar file on a worker thread once changes to the data have settled. A change or
 * new settings start the pause timer, its timeout hands a numbered write to the pool, and the
 * outcome comes back through the event loop to finished(), which emits the signals. Timer,
 * counters and failure flag are touched only on the object's own thread; the worker gets copies.
 */
#include "gui/calendar_files/live_calendar_file.h"

#include <QMetaObject>
#include <exception>

namespace lumiro {

LiveCalendarFile::LiveCalendarFile(StoreEvents& events, Writer writer, QObject* parent)
    : QObject(parent), writer_(std::move(writer)) {
    // One writer at a time, in order: an older export can never land after a newer one.
    pool_.setMaxThreadCount(1);
    pause_.setSingleShot(true);
    pause_.setInterval(kPauseMs);
    connect(&pause_, &QTimer::timeout, this, &LiveCalendarFile::start_write);
    connect(&events, &StoreEvents::changed, this, [this](DataKinds kinds) {
        // Templates are not in the calendar; everything else a task shows is.
        if (kinds & (DataKinds(DataKind::tasks) | DataKind::people | DataKind::categories)) schedule();
    });
}

LiveCalendarFile::~LiveCalendarFile() {
    // A change still waiting for the pause is dropped here; call flush() first to have it written.
    pause_.stop();
    pool_.waitForDone();
}

void LiveCalendarFile::set_settings(const CalendarSettings& settings) {
    const bool was_active = active();
    const std::string old_path = settings_.live_file_path;
    settings_ = settings;
    if (!active()) {
        pause_.stop();
        failing_ = false;
        return;
    }
    // Turning the file on or choosing another path starts a new row of failures, so the first one
    // there is reported.
    if (!was_active || old_path != settings_.live_file_path) failing_ = false;
    schedule();
}

bool LiveCalendarFile::pending() const {
    // After write 3 starts, answered_ stays 2 until finished(3) runs, so this can remain true
    // after flush() until the event loop delivers the outcome.
    return pause_.isActive() || answered_ != generation_;
}

void LiveCalendarFile::flush() {
    if (pause_.isActive()) {
        pause_.stop();
        start_write();
    }
    pool_.waitForDone();
}

void LiveCalendarFile::schedule() {
    // Starting a running timer restarts it, so a burst of changes ends in one write.
    if (active()) pause_.start();
}

void LiveCalendarFile::start_write() {
    if (!active()) return;
    const std::uint64_t generation = ++generation_;
    const CalendarSettings settings = settings_;
    pool_.start([this, generation, settings] {
        QString error;
        try {
            writer_(settings);
        } catch (const std::exception& failure) {
            error = QString::fromUtf8(failure.what());
        } catch (...) {
            error = QStringLiteral("unknown failure");
        }
        const QString path = QString::fromStdString(settings.live_file_path);
        // Delivered by the event loop; the pool is drained before this object goes.
        QMetaObject::invokeMethod(
            this, [this, generation, path, error] { finished(generation, path, error); },
            Qt::QueuedConnection);
    });
}

void LiveCalendarFile::finished(std::uint64_t generation, const QString& path, const QString& error) {
    answered_ = generation;
    if (error.isEmpty()) {
        failing_ = false;
        emit written(path);
        return;
    }
    if (failing_) return;
    failing_ = true;
    emit failed(path, error);
}

}  // namespace lumiro
