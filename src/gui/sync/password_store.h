#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <map>

namespace lumiro {

// The sync password, kept in the desktop's secret store (the Secret
// Service of GNOME, KDE's wallet) and nowhere else: never in the settings
// file or the log. Where no secret store answers, the password lives in
// memory for this run only, and the caller asks for it at each start.
class PasswordStore : public QObject {
    Q_OBJECT

public:
    struct Outcome {
        enum class Kind { found, not_found, no_secret_store, failed };
        Kind kind = Kind::failed;
        QString password;
        // The secret store's own words, for the log.
        QString detail;
    };
    using Done = std::function<void(const Outcome&)>;

    explicit PasswordStore(QObject* parent = nullptr);

    // The key of an account: the user at the server.
    static QString key_of(const QString& user, const QString& server_url);

    // All three answer later, once, on the event loop. A password written
    // while no secret store answers is kept for this run.
    void read(const QString& key, Done done);
    void write(const QString& key, const QString& password, Done done);
    void remove(const QString& key, Done done);

    // Whether the last answer said there is no secret store.
    bool secret_store_missing() const { return missing_; }

private:
    Outcome outcome_of(int error, const QString& detail, const QString& password);

    bool missing_ = false;
    std::map<QString, QString> this_run_;
};

}  // namespace lumiro
