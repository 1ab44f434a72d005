#pragma once

#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QTimer>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "core/settings/settings_file.h"
#include "core/store/store_events.h"

namespace lumiro {

// Keeps a calendar file of the user's choice up to date: a pause after the
// last change to the data, the export is written again, off the interface
// thread, so a calendar program subscribed to the file shows today's
// obligations. A failed write never stops the user's work; it is reported
// once, until a write succeeds again.
class LiveCalendarFile : public QObject {
    Q_OBJECT

public:
    // Writes the export the settings describe, replacing the file in one
    // step; throws with the reason. Runs on a worker thread.
    using Writer = std::function<void(const CalendarSettings&)>;
    static constexpr int kPauseMs = 1500;
    // The pause after the last change before the file is written.
    void set_pause(int milliseconds) { pause_.setInterval(milliseconds); }

    LiveCalendarFile(StoreEvents& events, Writer writer, QObject* parent = nullptr);
    ~LiveCalendarFile() override;

    // Turning the file on writes it soon; turning it off stops the writes.
    void set_settings(const CalendarSettings& settings);
    const CalendarSettings& settings() const { return settings_; }
    bool active() const { return settings_.live_file && !settings_.live_file_path.empty(); }
    // A write is waiting for the pause or still running.
    bool pending() const;
    // Writes now what is waiting, and waits for it (when the window closes).
    void flush();

signals:
    // A write succeeded, or failed with the reason in English; `failed` comes
    // once for a row of failures.
    void written(const QString& path);
    void failed(const QString& path, const QString& reason);

private:
    void schedule();
    void start_write();
    void finished(std::uint64_t generation, const QString& path, const QString& error);

    Writer writer_;
    CalendarSettings settings_;
    QTimer pause_;
    QThreadPool pool_;
    std::uint64_t generation_ = 0;
    std::uint64_t answered_ = 0;
    bool failing_ = false;
};

}  // namespace lumiro
