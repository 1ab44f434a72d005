#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/base/logger.h"
#include "core/settings/settings_file.h"
#include "core/store/database.h"
#include "core/texts/localization.h"
#include "gui/common/prompts.h"
#include "gui/sync/password_store.h"
#include "sync/dav_client.h"
#include "sync/sync_engine.h"

namespace lumiro {

// Sync with the user's CalDAV task collection from the window: on request
// (the button, F9) and every N minutes. The network work runs on the event
// loop, so the window never waits; progress and the outcome go to `status`,
// which the frame shows at the window's foot. The password comes from the
// desktop's secret store; where there is none, it is asked once per run.
class SyncController : public QObject {
    Q_OBJECT

public:
    SyncController(Database& db, const Localization& loc, Prompts& prompts, AppLogger& logger,
                   PasswordStore& passwords, QObject* parent = nullptr);
    ~SyncController() override;

    void set_settings(const SyncSettings& settings);
    // Stores the settings in the settings file and the password, when one is
    // given, in the secret store, then puts them to work. A failure to store
    // is shown and leaves the settings in use as they were.
    void save_settings(const SyncSettings& settings, const QString& password);
    const SyncSettings& settings() const { return settings_; }
    // Server, user and collection are known.
    bool configured() const;
    bool running() const { return engine_ != nullptr; }

    // Starts a sync unless one runs or nothing is set up; asks for the
    // password when none is known.
    void sync_now();
    // The sync the interval timer starts. It never opens a question in the
    // middle of the user's work: a password refused or a certificate not yet
    // trusted is only said at the window's foot, and once the user has
    // declined to give the password, it waits for F9.
    void sync_on_schedule();
    // Keeps the password for this run and in the secret store.
    void set_password(const QString& password);
    // The account's task collections, for the settings to choose from.
    using Found = std::function<void(const QString& failure, const std::vector<sync::DavCollection>& found)>;
    void discover(const SyncSettings& account, const QString& password, Found done);
    // Deletes every entry of the remote collection; `done` gets the failure in the user's words, or nothing.
    void empty_remote(std::function<void(const QString& failure)> done);

    // The words for a failure of the server or the network.
    QString failure_text(const sync::DavError& error) const;

signals:
    void status(const QString& text);
    void settings_saved();
    void finished(bool ok);

private:
    QString tq(std::string_view key, std::initializer_list<NamedValue> values = {}) const;
    sync::DavAccount account(const SyncSettings& settings, const QString& password) const;
    void with_password(std::function<void(const QString&)> go);
    // Asks for the password with `why`; none when the user cancelled.
    std::optional<QString> ask_password(const QString& why);
    void begin(bool by_user);
    void start(const QString& password, bool retried);
    void on_finished(const sync::SyncResult& result, const QString& password, bool retried);
    // Offers to trust a certificate the system does not; true when the user did.
    bool accept_certificate(const sync::DavError& error);
    void drop_run();

    Database& db_;
    const Localization& loc_;
    Prompts& prompts_;
    AppLogger& logger_;
    PasswordStore& passwords_;
    SyncSettings settings_;
    std::optional<QString> password_;
    // The user cancelled the password question and has not given one since.
    bool declined_ = false;
    // Whether the running sync was asked for by the user (it may ask questions).
    bool by_user_ = true;
    QTimer every_{this};
    std::unique_ptr<sync::DavClient> client_;
    std::unique_ptr<sync::SyncEngine> engine_;
};

}  // namespace lumiro
