#pragma once
// Qt Core + Qt Network only.

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/base/records.h"
#include "sync/dav_client.h"

namespace lumiro {
class Database;
}

namespace lumiro::sync {

// Where a sync is; `progress` counts the steps of the stage.
enum class SyncStage {
    listing,   // asking the collection what changed
    fetching,  // reading the changed resources
    applying,  // writing them into the store
    pushing,   // sending our new and changed tasks
    deleting,  // removing our deleted tasks from the server
};

// What one sync did. With `error` set it stopped there: what the server
// confirmed before is recorded, the rest is sent again next time.
struct SyncResult {
    // Tasks the server added or changed here, and tasks it deleted here.
    std::size_t pulled = 0;
    std::size_t deleted_locally = 0;
    // Tasks the server took from us, and ones it deleted for us.
    std::size_t pushed = 0;
    std::size_t deleted_remotely = 0;
    // Tasks changed on both sides where one side's values lost (each has a
    // conflict row in its history), deletions that did not take because the
    // other side had changed the task.
    std::size_t conflicts = 0;
    // Resources or tasks left as they were, with the reason.
    std::vector<SyncSkipped> skipped{};
    DavError error{};
    // The store failed (English); the server is then as it was, or ahead.
    std::string store_failure{};
    // Why the collection was listed in full instead of by its changes (English), empty when it was not.
    std::string full_listing_reason{};

    bool ok() const { return !error && store_failure.empty(); }
};

// One line in English for the log and the command line.
std::string summary(const SyncResult& result);

// Keeps the client's collection and the store in step: first the server's
// changes since the last sync come in (one transaction), then ours go out.
// The collection's tag is asked first: when it is the one stored with the
// last pull, nothing is listed, so an idle sync is that one small request.
// Everything runs on the event loop through the client's callbacks, so the
// window never waits; one sync at a time per engine.
class SyncEngine : public QObject {
    Q_OBJECT
public:
    SyncEngine(Database& db, DavClient& client, QObject* parent = nullptr);
    ~SyncEngine() override;
    SyncEngine(const SyncEngine&) = delete;
    SyncEngine& operator=(const SyncEngine&) = delete;

    // Starts a sync; `finished` comes once, later. False (and nothing starts)
    // while one is running.
    bool run();
    bool running() const { return running_; }
    // Whether tasks' reminder days travel as alarms (on unless told); for the next run.
    void set_reminders(bool on) { reminders_ = on; }

    // How many PUTs and DELETEs are in flight at once.
    static constexpr int kParallelWrites = 4;
    // Confirmed writes are recorded in the store in groups of this many; a
    // write confirmed but not recorded when the program stops is found again
    // by the next sync, never made twice.
    static constexpr std::size_t kRecordBatch = 100;

signals:
    void progress(lumiro::sync::SyncStage stage, int done, int total);
    void finished(const lumiro::sync::SyncResult& result);

private:
    struct Run;
    void tagged(const DavError& error, std::string tag);
    void listed(const DavError& error, DavChanges changes, bool from_start);
    void list_in_full(const DavError& why);
    void listed_etags(const DavError& error, std::vector<DavResource> resources);
    void pull(const std::vector<DavResource>& changed, std::vector<std::string> removed,
              std::optional<std::string> token);
    void push();
    void send_next();
    void send(const LocalSyncChange& change, bool retried);
    void confirmed_put(const LocalSyncChange& change, const std::string& href, const std::string& etag);
    void resolve_precondition(const LocalSyncChange& change, const std::string& href, bool retried);
    void write_done();
    void flush_confirmed();
    void stop(const DavError& error);
    void stop_store(const std::exception& failure);
    void finish();

    Database& db_;
    DavClient& client_;
    bool running_ = false;
    bool reminders_ = true;
    std::unique_ptr<Run> run_;
    QPointer<QTimer> deadline_;
};

// The path of a new task's resource, as the client takes paths (not
// percent-encoded): the collection's path and a file name made from the UID
// of unreserved characters and "@" only, which every server stores and
// reports the same way. A UID with other characters keeps a digest of itself
// in the name, so two such UIDs never share a name.
std::string resource_href(const std::string& collection_url, const std::string& uid);

}  // namespace lumiro::sync

Q_DECLARE_METATYPE(lumiro::sync::SyncResult)
Q_DECLARE_METATYPE(lumiro::sync::SyncStage)
