#pragma once

#include <QMetaObject>
#include <QObject>
#include <QThreadPool>
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace lumiro {

// Runs reads of the store on worker threads, so a slow one never holds the
// window, and hands each result back on the interface thread, but only the
// newest one's: a read started later makes the earlier ones' results moot.
// The store opens a connection per operation, so its reads may run anywhere.
// Each read is handed a flag raised as soon as a newer read starts or the
// reads are cancelled: a read that watches it stops early, and its result,
// or the error it stopped with, is dropped without a word.
class BackgroundRead : public QObject {
public:
    explicit BackgroundRead(QObject* parent = nullptr) : QObject(parent) {
        // Two, so a stale read still running does not hold up the next one.
        pool_.setMaxThreadCount(2);
    }
    ~BackgroundRead() override { wait(); }
    BackgroundRead(const BackgroundRead&) = delete;
    BackgroundRead& operator=(const BackgroundRead&) = delete;

    template <typename Result>
    void start(std::function<Result(const std::atomic<bool>& stopped)> work, std::function<void(Result)> done,
               std::function<void(const std::exception&)> failed) {
        const std::uint64_t generation = ++generation_;
        stop_running();
        auto stopped = std::make_shared<std::atomic<bool>>(false);
        stopped_ = stopped;
        pool_.clear();
        pool_.start([this, generation, stopped, work = std::move(work), done = std::move(done),
                     failed = std::move(failed)] {
            auto result = std::make_shared<std::optional<Result>>();
            auto error = std::make_shared<std::string>();
            try {
                *result = work(*stopped);
            } catch (const std::exception& failure) {
                *error = failure.what();
            } catch (...) {
                *error = "unknown failure";
            }
            // Delivered by the event loop; the pool is drained before this object goes.
            QMetaObject::invokeMethod(
                this,
                [this, generation, result, error, done, failed] {
                    if (generation != generation_) return;
                    answered_ = generation;
                    if (*result) {
                        done(std::move(**result));
                    } else {
                        failed(std::runtime_error(*error));
                    }
                },
                Qt::QueuedConnection);
        });
    }
    // Whatever is under way is of no interest any more.
    void cancel() {
        answered_ = ++generation_;
        stop_running();
        pool_.clear();
    }
    // No read's result is still to come.
    bool idle() const { return answered_ == generation_; }
    // Blocks until no read is running (at the end, before the store goes).
    void wait() {
        cancel();
        pool_.waitForDone();
    }

private:
    void stop_running() {
        if (stopped_) stopped_->store(true);
        stopped_.reset();
    }

    QThreadPool pool_;
    // The newest read's flag; a worker keeps its own alive while it runs.
    std::shared_ptr<std::atomic<bool>> stopped_;
    // Only touched on the interface thread.
    std::uint64_t generation_ = 0;
    std::uint64_t answered_ = 0;
};

}  // namespace lumiro
