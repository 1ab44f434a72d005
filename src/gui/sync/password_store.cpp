#include "gui/sync/password_store.h"

#include <qt6keychain/keychain.h>

namespace lumiro {

namespace {

constexpr const char* kService = "Lumiro";

}  // namespace

PasswordStore::PasswordStore(QObject* parent) : QObject(parent) {}

QString PasswordStore::key_of(const QString& user, const QString& server_url) {
    return user + QLatin1Char('@') + server_url;
}

PasswordStore::Outcome PasswordStore::outcome_of(int error, const QString& detail, const QString& password) {
    Outcome outcome;
    outcome.detail = detail;
    switch (error) {
        case QKeychain::NoError:
            outcome.kind = Outcome::Kind::found;
            outcome.password = password;
            missing_ = false;
            break;
        case QKeychain::EntryNotFound:
            outcome.kind = Outcome::Kind::not_found;
            missing_ = false;
            break;
        case QKeychain::NoBackendAvailable:
        case QKeychain::NotImplemented:
            outcome.kind = Outcome::Kind::no_secret_store;
            missing_ = true;
            break;
        default:
            // A store that does not answer on the bus at all looks like this too.
            outcome.kind = Outcome::Kind::failed;
            break;
    }
    return outcome;
}

void PasswordStore::read(const QString& key, Done done) {
    // No parent for the jobs: the secret store answers a job that has begun
    // even after the job is deleted, so each lives until its own answer
    // (auto-delete). The connection ends with this store.
    auto* job = new QKeychain::ReadPasswordJob(QLatin1String(kService));
    job->setKey(key);
    job->setAutoDelete(true);
    connect(job, &QKeychain::Job::finished, this,
            [this, key, done = std::move(done)](QKeychain::Job* finished) {
                const auto* reading = static_cast<QKeychain::ReadPasswordJob*>(finished);
                Outcome outcome = outcome_of(finished->error(), finished->errorString(), reading->textData());
                if (outcome.kind != Outcome::Kind::found) {
                    const auto kept = this_run_.find(key);
                    if (kept != this_run_.end()) {
                        outcome.kind = Outcome::Kind::found;
                        outcome.password = kept->second;
                    }
                }
                done(outcome);
            });
    job->start();
}

void PasswordStore::write(const QString& key, const QString& password, Done done) {
    // Kept for this run whatever the secret store says, so a sync can go on.
    this_run_[key] = password;
    auto* job = new QKeychain::WritePasswordJob(QLatin1String(kService));
    job->setKey(key);
    job->setTextData(password);
    job->setAutoDelete(true);
    connect(job, &QKeychain::Job::finished, this, [this, done = std::move(done)](QKeychain::Job* finished) {
        done(outcome_of(finished->error(), finished->errorString(), QString()));
    });
    job->start();
}

void PasswordStore::remove(const QString& key, Done done) {
    this_run_.erase(key);
    auto* job = new QKeychain::DeletePasswordJob(QLatin1String(kService));
    job->setKey(key);
    job->setAutoDelete(true);
    connect(job, &QKeychain::Job::finished, this, [this, done = std::move(done)](QKeychain::Job* finished) {
        done(outcome_of(finished->error(), finished->errorString(), QString()));
    });
    job->start();
}

}  // namespace lumiro
