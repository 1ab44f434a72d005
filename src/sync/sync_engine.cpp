/*
 * Drives one sync as a chain of callbacks: tagged() goes straight to push() or asks for a listing,
 * listed() or listed_etags() compares that with the known etags, pull() fetches and stores the
 * differences, and push() queues local changes for send_next(). The chain's state sits in a Run
 * object that exists from run() to finish(). Before the first write goes out, a failing step calls
 * stop() or stop_store() and then finish() itself. Once writes are in flight, a failure only marks
 * the run as stopping, and finish() comes from send_next() after the last answer.
 */
#include "sync/sync_engine.h"

#include <QCryptographicHash>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <unordered_map>
#include <unordered_set>

#include "core/store/database.h"

namespace lumiro::sync {
namespace {

// Works on single bytes and ASCII ranges, so each byte of a multi-byte UTF-8 character fails the
// test: a two-byte letter in a UID becomes two underscores in resource_href().
bool is_unreserved(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~' || c == '@';
}

// Failures after which nothing more is sent: the connection, the server or
// the account is not usable now. Anything else concerns the one resource.
bool stops_the_sync(DavFailure failure) {
    switch (failure) {
        case DavFailure::network:
        case DavFailure::timeout:
        case DavFailure::server:
        case DavFailure::auth:
        case DavFailure::redirect_refused:
        case DavFailure::insecure_url:
        case DavFailure::certificate:
            return true;
        // A failed precondition also lands here, but send() handles it before asking this
        // function.
        default:
            return false;
    }
}

// With the word PUT, status 409 and a detail, the text is "PUT refused (", the failure's name, "
// 409): " and the detail. A status of 0 means there was none and is left out.
std::string reason_of(const DavError& error, const char* what) {
    std::string reason = std::string(what) + " refused (" + failure_name(error.failure);
    if (error.http_status) reason += " " + std::to_string(error.http_status);
    reason += ")";
    if (!error.detail.empty()) reason += ": " + error.detail;
    return reason;
}

}  // namespace

// The name depends on nothing but the UID, so creating the same task again aims at the same
// resource; send() needs that to notice a PUT that had already arrived. For a collection path of
// /cal/tasks, the UID "abc" gives /cal/tasks/abc.ics, and "a b" gives /cal/tasks/a_b- followed by
// 16 hex digits and .ics.
std::string resource_href(const std::string& collection_url, const std::string& uid) {
    std::string path = QUrl(QString::fromStdString(collection_url)).path(QUrl::FullyDecoded).toStdString();
    if (path.empty() || path.back() != '/') path += '/';
    std::string name;
    bool replaced = false;
    for (const char c : uid) {
        if (is_unreserved(c)) {
            name += c;
        } else {
            name += '_';
            replaced = true;
        }
    }
    // Leading dots would make hidden or special names.
    if (!name.empty() && name.front() == '.') {
        name.front() = '_';
        replaced = true;
    }
    if (replaced || name.empty() || name.size() > 120) {
        // The digest is taken of the untouched UID, not of the cleaned name: "a b" and "a?b" both
        // clean to "a_b" and differ only here.
        const QByteArray digest =
            QCryptographicHash::hash(QByteArray::fromStdString(uid), QCryptographicHash::Sha1)
                .toHex()
                .left(16);
        // A UID of 150 letters ends as 100 letters, a dash and 16 digits, 117 characters before
        // the extension. An empty UID gives just the dash and the digits.
        name = name.substr(0, 100) + "-" + digest.toStdString();
    }
    return path + name + ".ics";
}

std::string summary(const SyncResult& result) {
    // The counts are printed after a failure too, since what was done before it stands.
    std::string line = result.ok() ? "Synced: " : "Sync stopped: ";
    line += std::to_string(result.pulled) + " in, " + std::to_string(result.pushed) + " out, " +
            std::to_string(result.deleted_locally) + " deleted here, " +
            std::to_string(result.deleted_remotely) + " deleted on the server, " +
            std::to_string(result.conflicts) + " conflicts, " + std::to_string(result.skipped.size()) +
            " skipped";
    if (result.error) {
        line += "; ";
        line += failure_name(result.error.failure);
        if (result.error.http_status) line += " " + std::to_string(result.error.http_status);
        if (!result.error.detail.empty()) line += ": " + result.error.detail;
    }
    if (!result.store_failure.empty()) line += "; the database failed: " + result.store_failure;
    if (!result.full_listing_reason.empty())
        line += "; the collection was listed in full (" + result.full_listing_reason + ")";
    return line;
}

// Created by run() and destroyed by finish(); every callback in between reaches it through run_.
struct SyncEngine::Run {
    std::string collection;
    // Read once at the start and not refreshed when the run writes to the store, so it tells what
    // was stored before this sync.
    SyncState state;
    // The server's tag asked before this run's listing; empty: none offered.
    std::string collection_tag;
    std::unordered_map<std::string, std::string> known;  // href -> etag
    SyncResult result;
    bool forget_token = false;
    bool stopping = false;

    std::deque<LocalSyncChange> queue;
    // Counts changes, not requests: a change that is fetched, merged and sent again keeps its one
    // place until write_done().
    int in_flight = 0;
    int puts_total = 0;
    int puts_done = 0;
    int deletes_total = 0;
    int deletes_done = 0;
    // Answered by the server but not yet recorded in the store; flush_confirmed() empties both
    // lists together.
    std::vector<SyncPushed> confirmed;
    std::vector<std::int64_t> confirmed_deleted;
};

SyncEngine::SyncEngine(Database& db, DavClient& client, QObject* parent)
    : QObject(parent), db_(db), client_(client) {
    // Registered so that the signals' arguments can also travel through queued connections.
    qRegisterMetaType<SyncResult>();
    qRegisterMetaType<SyncStage>();
}

SyncEngine::~SyncEngine() = default;

bool SyncEngine::run() {
    if (running_) return false;
    running_ = true;
    run_ = std::make_unique<Run>();
    run_->collection = client_.account().collection_url;
    // The answer is dropped on purpose: finish() adds the refused entries to the result, and those
    // left from before this run do not belong there.
    client_.take_refused();
    // However slowly the server answers, the sync ends by its deadline; what was
    // confirmed until then is recorded, the rest goes next time.
    auto* deadline = new QTimer(this);
    deadline_ = deadline;
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, this, [this, ms = client_.account().sync_deadline_ms] {
        // finish() only schedules the timer's deletion, so the run may already be gone when this
        // fires.
        if (!run_) return;
        const DavError late{
            .failure = DavFailure::timeout,
            .http_status = 0,
            .detail = "the sync was not done within its deadline of " + std::to_string(ms / 1000) + " s",
            .fingerprint = {},
            .cause = {}};
        // The order matters: with the run marked as stopping and its queue emptied first,
        // callbacks set off by the abort find nothing more to send, and the deadline stays the
        // recorded reason because stop() keeps the first one.
        stop(late);
        client_.abort_all(late);
    });
    // A configured value of zero or less becomes one millisecond.
    deadline->start(std::max(1, client_.account().sync_deadline_ms));
    // Later, from the event loop: `finished` never comes from inside run().
    QTimer::singleShot(0, this, [this] {
        // Store errors are caught here and in the later steps because an exception must not leave
        // a handler called by Qt's event loop.
        try {
            run_->state = db_.get_sync_state(run_->collection);
        } catch (const std::exception& failure) {
            stop_store(failure);
            return finish();
        }
        for (const SyncedResource& resource : run_->state.resources)
            run_->known[resource.href] = resource.etag;
        emit progress(SyncStage::listing, 0, 1);
        // The client may answer after the engine is destroyed; the QPointer is null then and the
        // answer is dropped. The other client callbacks guard themselves the same way.
        client_.collection_tag([self = QPointer<SyncEngine>(this)](const DavError& error, std::string tag) {
            if (self) self->tagged(error, std::move(tag));
        });
    });
    return true;
}

void SyncEngine::tagged(const DavError& error, std::string tag) {
    if (error && stops_the_sync(error.failure)) {
        stop(error);
        return finish();
    }
    // Any other refusal only means the server offers no tag: the listing decides.
    if (error) tag.clear();
    // An empty tag never counts as a match, so a server without tags gets a listing at each sync.
    if (!tag.empty() && tag == run_->state.collection_tag) {
        // Nothing changed on the server since the last pull: only ours go out.
        emit progress(SyncStage::listing, 1, 1);
        return push();
    }
    // The tag was asked before the listing. If the collection changes between the two, the stored
    // tag is older than what was listed, and the next sync lists once more instead of missing a
    // change.
    run_->collection_tag = std::move(tag);
    const bool from_start = run_->state.sync_token.empty();
    client_.sync_collection(run_->state.sync_token, [self = QPointer<SyncEngine>(this), from_start](
                                                        const DavError& failure, DavChanges changes) {
        if (self) self->listed(failure, std::move(changes), from_start);
    });
}

void SyncEngine::listed(const DavError& error, DavChanges changes, bool from_start) {
    // Asked again at most once: the second call passes from_start as true, so another invalid
    // token falls through to list_in_full().
    if (error.failure == DavFailure::token_invalid && !from_start) {
        // The server forgot where we were: read the whole collection again.
        client_.sync_collection({},
                                [self = QPointer<SyncEngine>(this)](const DavError& again, DavChanges all) {
                                    if (self) self->listed(again, std::move(all), true);
                                });
        return;
    }
    // A server that will not (or no longer) answer sync-collection may still list its members; a
    // 403 that is the account's own comes back from that listing too, and stops there.
    const bool refused = error.failure == DavFailure::unsupported ||
                         error.failure == DavFailure::token_invalid || error.http_status == 403 ||
                         error.http_status == 415 || error.http_status == 507;
    // Must come before the general error check, which ends the sync. Here only the way of listing
    // was refused, and list_in_full() tries the other way.
    if (error && refused) return list_in_full(error);
    if (error) {
        stop(error);
        return finish();
    }
    emit progress(SyncStage::listing, 1, 1);
    std::vector<DavResource> changed;
    std::unordered_set<std::string> listed;
    for (DavResource& resource : changes.changed) {
        listed.insert(resource.href);
        // A resource is left out only when its etag is present and equal to the stored one.
        // Without an etag nothing proves it unchanged, so it is fetched.
        const auto known = run_->known.find(resource.href);
        // Our own writes come back here with the version we already hold.
        if (known != run_->known.end() && !resource.etag.empty() && known->second == resource.etag) continue;
        changed.push_back(std::move(resource));
    }
    std::vector<std::string> removed;
    for (std::string& href : changes.removed) {
        // A resource that came and went between two syncs was never known here, so there is
        // nothing to delete.
        if (run_->known.contains(href)) removed.push_back(std::move(href));
    }
    // Read from the start, the report names every resource: what it leaves out is gone.
    if (from_start) {
        // With A, B and C known and only A and C in the report, B is added to the removals. After
        // a report of changes alone this would delete every task that simply had not changed.
        for (const auto& [href, etag] : run_->known) {
            if (!listed.contains(href)) removed.push_back(href);
        }
    }
    pull(changed, std::move(removed), changes.sync_token);
}

void SyncEngine::list_in_full(const DavError& why) {
    run_->result.full_listing_reason = why.detail.empty() ? failure_name(why.failure) : why.detail;
    // The listing brings no token, and one the server refused is not offered again.
    run_->forget_token = !run_->state.sync_token.empty();
    client_.list_etags(
        [self = QPointer<SyncEngine>(this)](const DavError& failure, std::vector<DavResource> all) {
            if (self) self->listed_etags(failure, std::move(all));
        });
}

void SyncEngine::listed_etags(const DavError& error, std::vector<DavResource> resources) {
    if (error) {
        stop(error);
        return finish();
    }
    emit progress(SyncStage::listing, 1, 1);
    std::vector<DavResource> changed;
    std::unordered_set<std::string> listed;
    for (DavResource& resource : resources) {
        listed.insert(resource.href);
        const auto known = run_->known.find(resource.href);
        if (known != run_->known.end() && !resource.etag.empty() && known->second == resource.etag) continue;
        changed.push_back(std::move(resource));
    }
    std::vector<std::string> removed;
    // The listing is of the whole collection, so a known resource missing from it was deleted on
    // the server. That is why any error above ends the sync before this comparison.
    for (const auto& [href, etag] : run_->known) {
        if (!listed.contains(href)) removed.push_back(href);
    }
    pull(changed, std::move(removed),
         run_->forget_token ? std::optional<std::string>(std::string()) : std::nullopt);
}

// The rest of the work is held in one lambda, run at once when there is nothing to fetch and
// otherwise after the fetch. It owns copies of the removals and the token because the caller's are
// gone by the time the client answers.
void SyncEngine::pull(const std::vector<DavResource>& changed, std::vector<std::string> removed,
                      std::optional<std::string> token) {
    const auto apply = [this, removed = std::move(removed),
                        token = std::move(token)](std::vector<DavResource> fetched) {
        // Nothing new and the same place in the collection: no write at all.
        const std::optional<std::string> tag =
            run_->collection_tag.empty() ? std::nullopt : std::optional(run_->collection_tag);
        // A changed token alone is reason enough to write. When the report held only our own
        // earlier writes, nothing is fetched or removed, but the new token is stored so that the
        // next report starts after them.
        if (fetched.empty() && removed.empty() && (!token || *token == run_->state.sync_token) &&
            (!tag || *tag == run_->state.collection_tag))
            return push();
        emit progress(SyncStage::applying, 0, 1);
        SyncPull batch{run_->collection, token, {}, removed, tag, reminders_};
        batch.changed.reserve(fetched.size());
        for (DavResource& resource : fetched)
            batch.changed.push_back(
                {std::move(resource.href), std::move(resource.etag), std::move(resource.data)});
        try {
            const SyncPullOutcome outcome = db_.apply_sync_pull(batch);
            // Restored tasks count both as pulled and as conflicts: 2 added, 1 updated and 1
            // restored make 4 pulled and 1 conflict.
            run_->result.pulled += outcome.added + outcome.updated + outcome.restored;
            run_->result.deleted_locally += outcome.deleted;
            run_->result.conflicts += outcome.conflicts + outcome.kept + outcome.restored;
            run_->result.skipped.insert(run_->result.skipped.end(), outcome.skipped.begin(),
                                        outcome.skipped.end());
        } catch (const std::exception& failure) {
            stop_store(failure);
            return finish();
        }
        emit progress(SyncStage::applying, 1, 1);
        push();
    };
    if (changed.empty()) return apply({});
    std::vector<std::string> hrefs;
    hrefs.reserve(changed.size());
    for (const DavResource& resource : changed) hrefs.push_back(resource.href);
    emit progress(SyncStage::fetching, 0, static_cast<int>(hrefs.size()));
    const int total = static_cast<int>(hrefs.size());
    client_.fetch(hrefs, [self = QPointer<SyncEngine>(this), apply, total](const DavError& error,
                                                                           std::vector<DavResource> fetched) {
        // Has to come before the call of apply, which holds a plain pointer to the engine.
        if (!self) return;
        if (error) {
            self->stop(error);
            return self->finish();
        }
        emit self->progress(SyncStage::fetching, total, total);
        apply(std::move(fetched));
    });
}

// Reached with or without a pull before it. The changes are read from the store only now, so a
// task the pull has just merged is sent in its merged form.
void SyncEngine::push() {
    std::vector<LocalSyncChange> changes;
    try {
        changes = db_.get_local_sync_changes(run_->collection, std::nullopt, reminders_);
    } catch (const std::exception& failure) {
        stop_store(failure);
        return finish();
    }
    // The stored tag speaks of the collection before these writes. Kept, it would
    // take the collection for unchanged once another program undid them (a task
    // of ours deleted elsewhere gives back the same getctag), so it goes first.
    if (!changes.empty() && (!run_->state.collection_tag.empty() || !run_->collection_tag.empty())) {
        try {
            db_.apply_sync_pull({run_->collection, std::nullopt, {}, {}, std::string()});
        } catch (const std::exception& failure) {
            stop_store(failure);
            return finish();
        }
    }
    // New and changed tasks go first, deletions after them.
    for (LocalSyncChange& change : changes) {
        if (change.kind == LocalSyncChange::Kind::deleted) continue;
        ++run_->puts_total;
        run_->queue.push_back(std::move(change));
    }
    for (LocalSyncChange& change : changes) {
        if (change.kind != LocalSyncChange::Kind::deleted) continue;
        ++run_->deletes_total;
        run_->queue.push_back(std::move(change));
    }
    if (run_->puts_total) emit progress(SyncStage::pushing, 0, run_->puts_total);
    // Called even with an empty queue, as that is how a sync with nothing to send reaches
    // finish().
    send_next();
}

// Fills the free places up to kParallelWrites and is called again after each finished write. With
// 6 PUTs and 1 deletion, 4 PUTs start, each answer lets another one go, and the deletion leaves
// after the sixth answer.
void SyncEngine::send_next() {
    while (!run_->stopping && run_->in_flight < kParallelWrites && !run_->queue.empty()) {
        LocalSyncChange change = std::move(run_->queue.front());
        run_->queue.pop_front();
        if (change.kind == LocalSyncChange::Kind::deleted && run_->deletes_done == 0 && run_->in_flight == 0)
            emit progress(SyncStage::deleting, 0, run_->deletes_total);
        // Deletions wait until every PUT before them is answered.
        if (change.kind == LocalSyncChange::Kind::deleted && run_->puts_done < run_->puts_total) {
            run_->queue.push_front(std::move(change));
            break;
        }
        ++run_->in_flight;
        send(change, false);
    }
    // A stopped run still waits for the writes in flight, so that those the server confirms are
    // recorded and counted.
    if (run_->in_flight == 0 && (run_->queue.empty() || run_->stopping)) finish();
}

// Each change sent ends in exactly one write_done(), directly or through resolve_precondition(); a
// path without it would keep its place taken and the sync would not finish.
void SyncEngine::send(const LocalSyncChange& change, bool retried) {
    QPointer<SyncEngine> self(this);
    if (change.kind == LocalSyncChange::Kind::deleted) {
        client_.remove(change.href, change.etag, [self, change, retried](const DavError& error, bool) {
            if (!self) return;
            Run& run = *self->run_;
            if (!error) {
                run.confirmed_deleted.push_back(change.task_id);
                ++run.result.deleted_remotely;
                // Deletions and PUTs are counted separately: 60 of each do not reach the limit of
                // 100, but when one list does, both are recorded.
                if (run.confirmed_deleted.size() >= kRecordBatch) self->flush_confirmed();
            } else if (error.failure == DavFailure::precondition) {
                return self->resolve_precondition(change, change.href, retried);
            } else if (stops_the_sync(error.failure)) {
                self->stop(error);
            } else {
                run.result.skipped.push_back({change.href, reason_of(error, "DELETE")});
            }
            self->write_done();
        });
        return;
    }
    const bool created = change.kind == LocalSyncChange::Kind::created;
    const std::string href = created ? resource_href(run_->collection, change.uid) : change.href;
    // A new task is created only where nothing is yet, so a PUT whose answer
    // was lost cannot make a second copy: it comes back as a 412.
    std::optional<std::string> if_match;
    // A new task, or one whose etag was never learned, leaves the condition unset.
    if (!created && !change.etag.empty()) if_match = change.etag;
    client_.put(href, change.text, if_match,
                [self, change, href, retried](const DavError& error, const std::string& etag) {
                    if (!self) return;
                    if (!error) {
                        self->confirmed_put(change, href, etag);
                    } else if (error.failure == DavFailure::precondition) {
                        return self->resolve_precondition(change, href, retried);
                    } else if (stops_the_sync(error.failure)) {
                        self->stop(error);
                    } else {
                        self->run_->result.skipped.push_back({href, reason_of(error, "PUT")});
                    }
                    self->write_done();
                });
}

void SyncEngine::confirmed_put(const LocalSyncChange& change, const std::string& href,
                               const std::string& etag) {
    Run& run = *run_;
    // The hash and text are those of the change as it was sent, not of the task as it is now,
    // which may have been edited while the request was under way.
    run.confirmed.push_back({change.task_id, href, etag, change.hash, change.text});
    ++run.result.pushed;
    if (run.confirmed.size() >= kRecordBatch) flush_confirmed();
}

// Handles a refused condition for PUTs and deletions alike. The retry flag limits it to one merge
// per change, so a resource that keeps changing cannot hold the sync in a loop.
void SyncEngine::resolve_precondition(const LocalSyncChange& change, const std::string& href, bool retried) {
    if (retried) {
        run_->result.skipped.push_back(
            {href, "changed on the server again while it was sent; the next sync sends it"});
        return write_done();
    }
    // The server's copy moved on (or a lost answer left ours there): read it,
    // merge it in, and send what the merge left, once.
    client_.fetch({href}, [self = QPointer<SyncEngine>(this), change, href](
                              const DavError& error, std::vector<DavResource> fetched) {
        if (!self) return;
        if (error) {
            if (stops_the_sync(error.failure)) {
                self->stop(error);
            } else {
                self->run_->result.skipped.push_back({href, reason_of(error, "REPORT")});
            }
            return self->write_done();
        }
        Run& run = *self->run_;
        std::vector<LocalSyncChange> next;
        try {
            // Writes confirmed so far are recorded first, so the merge and the query below work on
            // a store that knows about them.
            self->flush_confirmed();
            // Carries no token and no tag: one resource says nothing about how far the collection
            // has been read.
            SyncPull batch{run.collection, std::nullopt, {}, {}, std::nullopt, self->reminders_};
            for (DavResource& resource : fetched)
                batch.changed.push_back(
                    {std::move(resource.href), std::move(resource.etag), std::move(resource.data)});
            // The server no longer has the resource, so it is treated as deleted there.
            if (batch.changed.empty()) batch.removed.push_back(href);
            const SyncPullOutcome outcome = self->db_.apply_sync_pull(batch);
            run.result.pulled += outcome.added + outcome.updated + outcome.restored;
            run.result.deleted_locally += outcome.deleted;
            run.result.conflicts += outcome.conflicts + outcome.kept + outcome.restored;
            run.result.skipped.insert(run.result.skipped.end(), outcome.skipped.begin(),
                                      outcome.skipped.end());
            next = self->db_.get_local_sync_changes(run.collection, change.task_id, self->reminders_);
        } catch (const std::exception& failure) {
            self->stop_store(failure);
            return self->write_done();
        }
        // The merge may leave nothing to send, for instance when the server's copy already equals
        // ours. Recording the confirmed writes above may also have stopped the run.
        if (next.empty() || run.stopping) return self->write_done();
        self->send(next.front(), true);
    });
}

void SyncEngine::write_done() {
    Run& run = *run_;
    --run.in_flight;
    // Each finished write counts, whatever became of it.
    if (run.puts_done < run.puts_total) {
        ++run.puts_done;
        emit progress(SyncStage::pushing, run.puts_done, run.puts_total);
    } else {
        ++run.deletes_done;
        emit progress(SyncStage::deleting, run.deletes_done, run.deletes_total);
    }
    // A listener may have stopped us; `run_` is still ours until finish().
    if (run_) send_next();
}

void SyncEngine::flush_confirmed() {
    Run& run = *run_;
    if (run.confirmed.empty() && run.confirmed_deleted.empty()) return;
    try {
        db_.record_sync_pushed(run.collection, run.confirmed, run.confirmed_deleted);
    } catch (const std::exception& failure) {
        stop_store(failure);
    }
    // Cleared after a failure too, so finish() does not try the same records again.
    run.confirmed.clear();
    run.confirmed_deleted.clear();
}

void SyncEngine::stop(const DavError& error) {
    Run& run = *run_;
    // The first failure is kept, whether it came from the server or the store; later ones are
    // often only its consequences.
    if (!run.result.error && run.result.store_failure.empty()) run.result.error = error;
    run.stopping = true;
    run.queue.clear();
}

void SyncEngine::stop_store(const std::exception& failure) {
    Run& run = *run_;
    if (!run.result.error && run.result.store_failure.empty()) run.result.store_failure = failure.what();
    run.stopping = true;
    run.queue.clear();
}

// The last confirmed writes are recorded before the result is taken, because that step can still
// fail and must show in it. A second call finds no run and does nothing, so `finished` is emitted
// once.
void SyncEngine::finish() {
    if (!run_) return;
    flush_confirmed();
    if (deadline_) deadline_->deleteLater();
    std::vector<SyncSkipped> refused = client_.take_refused();
    run_->result.skipped.insert(run_->result.skipped.end(), refused.begin(), refused.end());
    SyncResult result = std::move(run_->result);
    // Both are reset before the signal, so a listener may start the next sync from it.
    run_.reset();
    running_ = false;
    emit finished(result);
}

}  // namespace lumiro::sync
