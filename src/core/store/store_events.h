#pragma once

#include <QFlags>
#include <QObject>
#include <exception>

namespace lumiro {

// Which kind of data a committed write touched.
enum class DataKind : unsigned {
    tasks = 1,
    people = 2,
    categories = 4,
    templates = 8,
};
Q_DECLARE_FLAGS(DataKinds, DataKind)

}  // namespace lumiro

// At global scope, where Qt expects it: inside a namespace it would hide Qt's own flag operators there.
Q_DECLARE_OPERATORS_FOR_FLAGS(lumiro::DataKinds)

namespace lumiro {

inline constexpr DataKinds kAllData =
    DataKinds(DataKind::tasks) | DataKind::people | DataKind::categories | DataKind::templates;

// The store's announcements: views listen here instead of every caller
// refreshing them by hand.
class StoreEvents : public QObject {
    Q_OBJECT

signals:
    // After a write that may have changed these kinds of data has committed.
    void changed(lumiro::DataKinds kinds);
};

// Announces on a normal exit of the operation that created it; a failure
// (an exception leaving the operation) rolled back and announces nothing.
// An operation built from others announces once, for all of it.
class AnnounceOnSuccess {
public:
    AnnounceOnSuccess(StoreEvents& events, DataKinds kinds)
        : events_(events), kinds_(kinds), exceptions_(std::uncaught_exceptions()) {
        ++depth();
    }
    ~AnnounceOnSuccess() {
        if (--depth() > 0 || dismissed_ || std::uncaught_exceptions() != exceptions_) return;
        try {
            emit events_.changed(kinds_);
        } catch (...) {
            // A listener's failure is its own; the write stands.
        }
    }
    // The operation reported a failure without throwing: nothing changed.
    void dismiss() { dismissed_ = true; }
    AnnounceOnSuccess(const AnnounceOnSuccess&) = delete;
    AnnounceOnSuccess& operator=(const AnnounceOnSuccess&) = delete;

private:
    static int& depth() {
        thread_local int operations_running = 0;
        return operations_running;
    }
    StoreEvents& events_;
    DataKinds kinds_;
    int exceptions_;
    bool dismissed_ = false;
};

}  // namespace lumiro
