#pragma once

#include <QMetaObject>
#include <QObject>
#include <QThreadPool>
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
    void start(std::function<Result()> work, std::function<void(Result)> done,
               std::function<void(const std::exception&)> failed) {
        const std::uint64_t generation = ++generation_;
        pool_.clear();
        pool_.start(
            [this, generation, work = std::move(work), done = std::move(done), failed = std::move(failed)] {
                auto result = std::make_shared<std::optional<Result>>();
                auto error = std::make_shared<std::string>();
                try {
                    *result = work();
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
    QThreadPool pool_;
    // Only touched on the interface thread.
    std::uint64_t generation_ = 0;
    std::uint64_t answered_ = 0;
};

}  // namespace lumiro
