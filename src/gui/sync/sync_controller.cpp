/*
 * Runs one sync at a time between the local database and the remote task collection, on the user's
 * request or on a timer. Both ways in meet in begin(), which leaves finding the password to
 * with_password(); its answer may come later, and start() then builds a client and an engine. The
 * engine's finished signal leads to on_finished(), which drops both and either reports the outcome
 * or starts once more with a new password or an accepted certificate. A set engine_ is what counts
 * as a running sync. discover() and empty_remote() stay outside this path, each with a DavClient
 * of its own.
 */
#include "gui/sync/sync_controller.h"

#include <QDateTime>
#include <QUrl>

#include "core/settings/failure_text.h"

namespace lumiro {

namespace {

using sync::DavFailure;

// Pinned fingerprints are filed under this name, so two URLs that differ only in port or path
// share one pin. A URL without a host gives an empty string.
QString host_of(const std::string& url) {
    return QUrl(QString::fromStdString(url)).host();
}

}  // namespace

// The database, texts, prompts, logger and password store are held by reference and must outlive
// this object. The timer is only connected here; set_settings() decides whether it runs.
SyncController::SyncController(Database& db, const Localization& loc, Prompts& prompts, AppLogger& logger,
                               PasswordStore& passwords, QObject* parent)
    : QObject(parent), db_(db), loc_(loc), prompts_(prompts), logger_(logger), passwords_(passwords) {
    every_.setObjectName(QStringLiteral("sync_interval_timer"));
    connect(&every_, &QTimer::timeout, this, &SyncController::sync_on_schedule);
}

SyncController::~SyncController() {
    // The engine uses the client; it goes first.
    engine_.reset();
    client_.reset();
}

QString SyncController::tq(std::string_view key, std::initializer_list<NamedValue> values) const {
    return QString::fromStdString(loc_.t(key, values));
}

// Starting a timer that already runs restarts it, so each call begins a full interval anew: 15
// minutes become 900,000 ms from now. A sync already under way is not touched; it goes on with the
// account it was started with.
void SyncController::set_settings(const SyncSettings& settings) {
    const bool account_changed =
        settings.server_url != settings_.server_url || settings.user != settings_.user;
    settings_ = settings;
    // The password belongs to one user at one server. Choosing another collection of the same
    // account keeps it.
    if (account_changed) password_.reset();
    if (settings_.interval_minutes > 0 && configured()) {
        every_.start(settings_.interval_minutes * 60 * 1000);
    } else {
        every_.stop();
    }
}

bool SyncController::configured() const {
    return !settings_.server_url.empty() && !settings_.user.empty() && !settings_.collection_url.empty();
}

// Takes the settings as a parameter because discover() passes ones that are not in use yet. A host
// without a pin leaves the account's fingerprint at its default.
sync::DavAccount SyncController::account(const SyncSettings& settings, const QString& password) const {
    sync::DavAccount account;
    account.server_url = settings.server_url;
    account.user = settings.user;
    account.password = password.toStdString();
    account.collection_url = settings.collection_url;
    const auto pinned = settings.pinned_fingerprints.find(host_of(settings.server_url).toStdString());
    if (pinned != settings.pinned_fingerprints.end()) account.pinned_fingerprint = pinned->second;
    return account;
}

QString SyncController::failure_text(const sync::DavError& error) const {
    switch (error.failure) {
        case DavFailure::none:
            return {};
        case DavFailure::network:
            switch (error.cause) {
                case sync::DavNetworkCause::refused:
                    return tq("sync_failure_refused");
                case sync::DavNetworkCause::host_not_found:
                    return tq("sync_failure_no_host");
                case sync::DavNetworkCause::bad_address:
                    return tq("sync_failure_bad_address");
                // Leaves only the inner switch; the general network text below it is then used.
                case sync::DavNetworkCause::other:
                    break;
            }
            return tq("sync_failure_network");
        case DavFailure::timeout:
            return tq("sync_failure_timeout");
        case DavFailure::server:
            return tq("sync_failure_server", {{"status", error.http_status}});
        case DavFailure::auth:
            return tq("sync_failure_auth");
        case DavFailure::redirect_refused:
            return tq("sync_failure_redirect");
        case DavFailure::insecure_url:
            return tq("sync_failure_insecure");
        case DavFailure::certificate:
            return tq("sync_failure_certificate");
        case DavFailure::too_large:
            return tq("sync_failure_too_large");
        case DavFailure::malformed:
            return tq("sync_failure_malformed");
        default:
            return tq("sync_failure_other", {{"status", error.http_status}});
    }
}

std::optional<QString> SyncController::ask_password(const QString& why) {
    std::optional<QString> typed = prompts_.ask_password(tq("sync_password_title"), why);
    // An empty answer counts as declining, just like a cancelled question. Any real answer clears
    // the flag, and begin() reads it to hold back scheduled runs.
    declined_ = !typed || typed->isEmpty();
    if (declined_) return std::nullopt;
    return typed;
}

// The file is written first, so a failure returns before anything in use has changed.
void SyncController::save_settings(const SyncSettings& settings, const QString& password) {
    if (const auto failure = write_sync_settings(settings)) {
        logger_.error("The sync settings could not be stored: " + failure->message());
        // Qualified because the member failure_text(), which takes a DavError, hides the free
        // function for settings failures.
        prompts_.error(tq("msg_error"), QString::fromStdString(lumiro::failure_text(*failure, loc_)));
        return;
    }
    // This has to come before set_password(): a changed account clears password_, and the key for
    // the secret store is made from settings_. The other way round, the new password would be
    // filed under the old account and then forgotten here. An empty password means none was given,
    // and the known one stays unless the account changed.
    set_settings(settings);
    if (!password.isEmpty()) set_password(password);
    emit settings_saved();
}

void SyncController::set_password(const QString& password) {
    // Set before the store has answered, so a sync can use the password at once, whether or not
    // the store takes it.
    password_ = password;
    const QString key = PasswordStore::key_of(QString::fromStdString(settings_.user),
                                              QString::fromStdString(settings_.server_url));
    passwords_.write(key, password, [this](const PasswordStore::Outcome& outcome) {
        // For a write, `found` means that the store reported no error; every other kind only leads
        // to this warning.
        if (outcome.kind != PasswordStore::Outcome::Kind::found)
            logger_.warning("The sync password is kept for this run only: no secret store took it (" +
                            outcome.detail.toStdString() + ")");
    });
}

// Calls `go` at once when the password is in memory, otherwise after the secret store has answered
// and perhaps the user too. Callers must therefore not count on `go` having run when this returns.
// When the user gives no password, `go` is not called at all and only the status tells.
void SyncController::with_password(std::function<void(const QString&)> go) {
    if (password_) {
        go(*password_);
        return;
    }
    // Copied now because the answer comes later; the question then names the account the password
    // was looked up for.
    const QString user = QString::fromStdString(settings_.user);
    const QString server = QString::fromStdString(settings_.server_url);
    passwords_.read(PasswordStore::key_of(user, server),
                    [this, user, server, go = std::move(go)](const PasswordStore::Outcome& outcome) {
                        if (outcome.kind == PasswordStore::Outcome::Kind::found) {
                            password_ = outcome.password;
                            go(outcome.password);
                            return;
                        }
                        // A store that failed counts as no store here, since one that does not
                        // answer on the bus ends up as `failed`. Only `not_found` means that a
                        // store works but has no entry, and it gets the plain question and no
                        // warning.
                        const bool no_store = outcome.kind != PasswordStore::Outcome::Kind::not_found;
                        if (no_store)
                            logger_.warning("No secret store answers: " + outcome.detail.toStdString());
                        const std::optional<QString> typed = ask_password(
                            tq(no_store ? "sync_password_no_store" : "sync_password_ask",
                               {{"user", user.toStdString()}, {"server", server.toStdString()}}));
                        if (!typed) {
                            emit status(tq("sync_cancelled"));
                            return;
                        }
                        set_password(*typed);
                        go(*typed);
                    });
}

void SyncController::sync_now() {
    begin(true);
}

void SyncController::sync_on_schedule() {
    begin(false);
}

// A scheduled run that cannot start for lack of settings stays silent, while the user is told why
// nothing happens.
void SyncController::begin(bool by_user) {
    if (running()) return;
    if (!configured()) {
        if (by_user) emit status(tq("sync_not_configured"));
        return;
    }
    // Holds back only scheduled runs, and only after a declined question with no password in
    // memory. The user's own request passes and may ask again.
    if (!by_user && !password_ && declined_) {
        emit status(tq("sync_waiting_password"));
        return;
    }
    // Set only after the checks above, so a timer tick during a sync cannot change whether that
    // sync may ask questions in on_finished().
    by_user_ = by_user;
    emit status(tq("sync_running"));
    with_password([this](const QString& password) { start(password, false); });
}

void SyncController::start(const QString& password, bool retried) {
    // Checked again because the password may have arrived late: until an engine exists, begin()
    // lets a second request through, and both may end up here. The first one wins.
    if (running()) return;
    // The engine keeps working with this client, so the client is made first and has to stay until
    // the engine is gone.
    client_ = std::make_unique<sync::DavClient>(account(settings_, password));
    engine_ = std::make_unique<sync::SyncEngine>(db_, *client_);
    engine_->set_reminders(settings_.send_reminders);
    connect(engine_.get(), &sync::SyncEngine::progress, this,
            [this](sync::SyncStage stage, int done, int total) {
                // Indexed by the value of the stage, so the order and number of these keys must
                // match sync::SyncStage.
                static constexpr const char* keys[] = {"sync_stage_listing", "sync_stage_fetching",
                                                       "sync_stage_applying", "sync_stage_pushing",
                                                       "sync_stage_deleting"};
                emit status(tq(keys[static_cast<int>(stage)], {{"done", done}, {"total", total}}));
            });
    connect(engine_.get(), &sync::SyncEngine::finished, this,
            [this, password, retried](const sync::SyncResult& result) {
                // The password and the retry flag travel with the run, so a retry after a
                // certificate question can use the same password and no second retry follows.
                on_finished(result, password, retried);
            });
    // A run that did not begin must not leave engine_ set, or running() would block every later
    // sync.
    if (!engine_->run()) drop_run();
}

// Releasing the pointers makes running() false at once, so on_finished() can start the next run
// while the old objects still wait for the event loop. The engine is queued for deletion before
// the client it uses.
void SyncController::drop_run() {
    // Called from the engine's own signal: both go once it has returned.
    if (engine_) engine_.release()->deleteLater();
    if (client_) client_.release()->deleteLater();
}

bool SyncController::accept_certificate(const sync::DavError& error) {
    const QString host = host_of(settings_.server_url);
    if (!prompts_.ask_yes_no(tq("sync_certificate_title"),
                             tq("sync_certificate_question",
                                {{"host", host.toStdString()}, {"fingerprint", error.fingerprint}})))
        return false;
    // Changed in the settings in use, because the retry reads the pin from there through
    // account(). If writing the file fails, the pin still holds in memory and the sync goes on.
    settings_.pinned_fingerprints[host.toStdString()] = error.fingerprint;
    if (const auto failure = write_sync_settings(settings_))
        logger_.warning("The accepted certificate could not be stored: " + failure->message());
    logger_.info("Certificate of " + host.toStdString() + " trusted by the user: " + error.fingerprint);
    return true;
}

// Ends a run in one of three ways: success, one retry, or a reported failure. A retry returns
// without emitting finished(), so listeners hear only the outcome of the second attempt.
void SyncController::on_finished(const sync::SyncResult& result, const QString& password, bool retried) {
    // Has to come first: start() does nothing while engine_ is set, so the retries below would be
    // lost.
    drop_run();
    logger_.info(sync::summary(result));
    if (result.ok()) {
        // Deletions count as traffic in the direction they travelled: 3 tasks pulled and 1 deleted
        // locally show as 4 in.
        QString text =
            tq("sync_done", {{"time", QTime::currentTime().toString(QStringLiteral("HH:mm")).toStdString()},
                             {"in", static_cast<std::int64_t>(result.pulled + result.deleted_locally)},
                             {"out", static_cast<std::int64_t>(result.pushed + result.deleted_remotely)},
                             {"conflicts", static_cast<std::int64_t>(result.conflicts)}});
        if (!result.skipped.empty()) {
            for (const auto& skipped : result.skipped)
                logger_.warning("Sync left out " + skipped.href + ": " + skipped.reason);
            text += QLatin1Char(' ') +
                    tq("sync_skipped", {{"count", static_cast<std::int64_t>(result.skipped.size())}});
        }
        emit status(text);
        emit finished(true);
        return;
    }
    // Questions are asked only for a sync the user started, and only on its first attempt. A
    // second refusal, a declined password or a refused certificate falls through to the failure
    // report.
    if (!retried && by_user_ && result.error.failure == DavFailure::auth) {
        // Forgotten before asking, so that after a declined question the refused password is not
        // used again from memory.
        password_.reset();
        const std::optional<QString> typed = ask_password(
            tq("sync_password_wrong", {{"user", settings_.user}, {"server", settings_.server_url}}));
        if (typed) {
            set_password(*typed);
            start(*typed, true);
            return;
        }
    } else if (!retried && by_user_ && result.error.failure == DavFailure::certificate &&
               accept_certificate(result.error)) {
        start(password, true);
        return;
    }
    // A result that is not ok but carries no DavError failed in the local store, whose own words
    // are shown instead.
    const QString reason = result.error ? failure_text(result.error)
                                        : tq("sync_failure_store", {{"error", result.store_failure}});
    // Only a timer tries again; without one, promising a retry would mislead.
    emit status(every_.isActive() ? tq("sync_failed_retried", {{"reason", reason.toStdString()},
                                                               {"minutes", settings_.interval_minutes}})
                                  : tq("sync_failed", {{"reason", reason.toStdString()}}));
    emit finished(false);
}

// Uses the given settings and password, not those in use, so an account can be tried before it is
// saved. `done` gets an empty failure text on success, even when no collection is left after the
// filter.
void SyncController::discover(const SyncSettings& wanted, const QString& password, Found done) {
    // A client of its own, owned by this object until its answer is in.
    auto* client = new sync::DavClient(account(wanted, password), this);
    client->discover([this, client, done = std::move(done)](const sync::DavError& error,
                                                            std::vector<sync::DavCollection> found) {
        // Collections that cannot hold tasks, such as those for events only, are not offered.
        std::erase_if(found, [](const sync::DavCollection& c) { return !c.supports_vtodo; });
        if (error)
            logger_.warning(std::string("Finding the task collections failed: ") +
                            sync::failure_name(error.failure) + " " + error.detail);
        done(error ? failure_text(error) : QString(), found);
        // Deleted later because this code runs inside a callback of that same client.
        client->deleteLater();
    });
}

// Lists the collection, then asks for the removal of each entry and reports once, after the last
// answer. It does not stop at a failure: the other entries are still removed, and the first
// failure is the one reported.
void SyncController::empty_remote(std::function<void(const QString& failure)> done) {
    with_password([this, done = std::move(done)](const QString& password) mutable {
        auto* client = new sync::DavClient(account(settings_, password), this);
        client->list_etags(
            [this, client, done = std::move(done)](const sync::DavError& error,
                                                   const std::vector<sync::DavResource>& found) mutable {
                // An empty collection has to end here: with no removals there would be no answer
                // to call `done`.
                if (error || found.empty()) {
                    done(error ? failure_text(error) : QString());
                    client->deleteLater();
                    return;
                }
                struct Left {
                    std::size_t count;
                    QString failure;
                    std::function<void(const QString&)> done;
                };
                // Shared by all removal callbacks and freed with the last of them. The count is
                // complete before the first removal is sent, so an early answer cannot end the
                // work too soon.
                auto left = std::make_shared<Left>(Left{found.size(), QString(), std::move(done)});
                for (const sync::DavResource& resource : found) {
                    client->remove(resource.href, resource.etag,
                                   [this, client, left](const sync::DavError& removal, bool) {
                                       if (removal && left->failure.isEmpty())
                                           left->failure = failure_text(removal);
                                       // With three entries the count goes 3, 2, 1, 0, and only
                                       // the third answer passes this line, in whatever order the
                                       // answers come.
                                       if (--left->count > 0) return;
                                       left->done(left->failure);
                                       client->deleteLater();
                                   });
                }
            });
    });
}

}  // namespace lumiro
