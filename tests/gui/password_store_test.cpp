#include "gui/sync/password_store.h"

#include <QComboBox>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>

#include "gui/sync/sync_controller.h"
#include "support/radicale_server.h"
#include "support/secret_service.h"
#include "support/view_fixture.h"

namespace lumiro {
namespace {

using testing::SecretService;

// GLib keeps the session bus it first reached for the whole process, so the
// process has one secret store, started before any test touches a password.
SecretService* keyring = nullptr;

class KeyringEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (!SecretService::installed()) return;
        keyring = new SecretService();
        keyring->use_in_this_process();
    }
    void TearDown() override {
        delete keyring;
        keyring = nullptr;
    }
};
[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new KeyringEnvironment);

// Skips where GNOME Keyring is not installed, and fails where it is but did not start.
#define REQUIRE_KEYRING()                                                                           \
    do {                                                                                            \
        if (!SecretService::installed())                                                            \
            GTEST_SKIP() << "gnome-keyring-daemon is not installed (Debian package gnome-keyring)"; \
        ASSERT_TRUE(keyring != nullptr && keyring->running())                                       \
            << (keyring ? keyring->failure().toStdString() : std::string("no secret service"));     \
    } while (false)

// QtKeychain files a password under these attributes.
std::optional<QString> in_keyring(const QString& key) {
    return keyring->lookup({QStringLiteral("user"), key, QStringLiteral("server"), QStringLiteral("Lumiro")});
}

// The files under `folder` whose bytes hold `text`.
QStringList files_holding(const QString& folder, const QString& text) {
    QStringList found;
    QDirIterator files(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text.toUtf8()))
            found << file.fileName();
    }
    return found;
}

// Waits for one answer of the store.
template <typename Call>
PasswordStore::Outcome answer_of(Call call) {
    std::optional<PasswordStore::Outcome> answer;
    call([&answer](const PasswordStore::Outcome& outcome) { answer = outcome; });
    EXPECT_TRUE(QTest::qWaitFor([&answer] { return answer.has_value(); }, 20000))
        << "the store did not answer";
    return answer.value_or(PasswordStore::Outcome{});
}

using Kind = PasswordStore::Outcome::Kind;

class PasswordStoreInKeyring : public ::testing::Test {
protected:
    void SetUp() override { REQUIRE_KEYRING(); }
    testing::TempWorkdir dir;

    static PasswordStore::Outcome read(const QString& key) {
        // A store of its own each time: what one store kept for this run
        // must not stand in for what the keyring holds.
        PasswordStore store;
        return answer_of([&](PasswordStore::Done done) { store.read(key, std::move(done)); });
    }
};

// Written, the password is in the keyring, where another client finds it and
// a later run reads it back; removed, it is gone. Accounts that differ only in
// the user or the server keep passwords of their own.
TEST_F(PasswordStoreInKeyring, WrittenReadBackAndRemovedPerAccount) {
    struct Account {
        QString key;
        QString password;
    };
    const std::vector<Account> accounts = {
        {PasswordStore::key_of("anna", "http://127.0.0.1:5232/"), QString::fromUtf8("čvrsta Lozinka 7!")},
        {PasswordStore::key_of("marko", "http://127.0.0.1:5232/"), "marko-2"},
        {PasswordStore::key_of("anna", "https://dav.example.org/"), "anna@example: \"quoted\""},
    };
    PasswordStore store;
    for (const Account& account : accounts) {
        const auto written = answer_of(
            [&](PasswordStore::Done done) { store.write(account.key, account.password, std::move(done)); });
        EXPECT_EQ(written.kind, Kind::found) << written.detail.toStdString();
        EXPECT_FALSE(store.secret_store_missing());
    }
    for (const Account& account : accounts) {
        SCOPED_TRACE(account.key.toStdString());
        EXPECT_EQ(in_keyring(account.key), account.password);
        const auto read_back = read(account.key);
        EXPECT_EQ(read_back.kind, Kind::found) << read_back.detail.toStdString();
        EXPECT_EQ(read_back.password, account.password);
    }
    EXPECT_EQ(files_holding(QString::fromStdString(dir.path()), accounts[0].password), QStringList());

    const auto removed =
        answer_of([&](PasswordStore::Done done) { store.remove(accounts[0].key, std::move(done)); });
    EXPECT_NE(removed.kind, Kind::failed) << removed.detail.toStdString();
    EXPECT_NE(removed.kind, Kind::no_secret_store);
    EXPECT_EQ(in_keyring(accounts[0].key), std::nullopt);
    const auto after = read(accounts[0].key);
    EXPECT_EQ(after.kind, Kind::not_found) << after.detail.toStdString();
    EXPECT_TRUE(after.password.isEmpty());
    EXPECT_EQ(read(accounts[1].key).password, accounts[1].password);
    EXPECT_EQ(read(accounts[2].key).password, accounts[2].password);

    // Another password for the same account takes the old one's place.
    answer_of([&](PasswordStore::Done done) { store.write(accounts[1].key, "marko-3", std::move(done)); });
    EXPECT_EQ(read(accounts[1].key).password, "marko-3");
}

// A store that goes away while the keyring is still at work (the window
// closed right after a save) leaves the answer, when it comes, to no one,
// and the password still lands.
TEST_F(PasswordStoreInKeyring, AStoreGoneWhileTheKeyringWorksIsNoHarm) {
    const QString key = PasswordStore::key_of("anna", "http://127.0.0.1:5233/");
    bool answered = false;
    {
        PasswordStore store;
        store.write(key, "secret-late", [&answered](const PasswordStore::Outcome&) { answered = true; });
        // The job reaches the keyring on the event loop's first turn.
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(QTest::qWaitFor([&key] { return in_keyring(key) == "secret-late"; }, 10000));
    // Time for the keyring's answer to come back to this process.
    QTest::qWait(500);
    EXPECT_FALSE(answered);
}

// The window with sync set up against a real Radicale, the password kept in
// the keyring.
class SyncWithKeyring : public testing::ViewTest {
protected:
    void SetUp() override { REQUIRE_KEYRING(); }
    testing::RadicaleServer server{{{"anna", "secret-a"}}};
    std::string collection = server.make_task_collection("anna", "secret-a", "tasks");

    QString key() const { return PasswordStore::key_of("anna", QString::fromStdString(server.url())); }
    QString status() const { return h->window->statusBar()->currentMessage(); }
    bool synced() {
        return QTest::qWaitFor([this] { return status().startsWith("Sinhronizovano"); }, 15000);
    }
    std::size_t on_server() {
        sync::DavClient client({.server_url = server.url(),
                                .user = "anna",
                                .password = "secret-a",
                                .collection_url = collection,
                                .pinned_fingerprint = {},
                                .timeout_ms = 10000,
                                .max_response_bytes = 8u << 20});
        std::optional<std::size_t> count;
        client.list_etags([&](const sync::DavError& error, std::vector<sync::DavResource> found) {
            EXPECT_FALSE(error) << error.detail;
            count = found.size();
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return count.has_value(); }, 10000));
        return count.value_or(0);
    }
    // The program closed and started again in the same folder.
    void restart() {
        h.reset();
        h = shown(std::make_unique<testing::AppHarness>());
    }
};

// Saved in Settings ▸ Sync, the password goes to the keyring and nowhere
// else; the next run finds it there and syncs without asking.
TEST_F(SyncWithKeyring, APasswordSavedInTheTabIsUsedByTheNextRunWithoutAsking) {
    app().show_view(View::settings);
    settle();
    find<QLineEdit>("sync_url_entry")->setText(QString::fromStdString(server.url()));
    find<QLineEdit>("sync_user_entry")->setText("anna");
    find<QLineEdit>("sync_password_entry")->setText("secret-a");
    QTest::mouseClick(find<QPushButton>("sync_discover_button"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(find<QComboBox>("sync_collection_box")->count(), 1, 10000);
    QTest::mouseClick(find<QPushButton>("sync_save_button"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([this] { return in_keyring(key()) == "secret-a"; }, 10000))
        << "the password did not reach the keyring";

    restart();
    db().add_task({.title = "Porez", .due_date = "2026-03-20"});
    QTest::keyClick(h->window, Qt::Key_F9);
    ASSERT_TRUE(synced()) << status().toStdString();
    EXPECT_EQ(h->script->count("password"), 0);
    EXPECT_EQ(on_server(), 1u);
    EXPECT_EQ(files_holding(QString::fromStdString(dir.path()), "secret-a"), QStringList());
}

// A keyring that is locked, with no one there to open it: the sync asks for
// the password instead, goes on with it, and does not ask again in this run.
TEST_F(SyncWithKeyring, ALockedKeyringFallsBackToAsking) {
    SyncSettings settings;
    settings.server_url = server.url();
    settings.user = "anna";
    settings.collection_url = collection;
    probe().sync().save_settings(settings, "secret-a");
    ASSERT_TRUE(QTest::qWaitFor([this] { return in_keyring(key()) == "secret-a"; }, 10000));
    restart();
    ASSERT_TRUE(keyring->lock());

    db().add_task({.title = "Porez", .due_date = "2026-03-20"});
    h->script->password_answers = {QString("secret-a")};
    probe().sync().sync_now();
    ASSERT_TRUE(synced()) << status().toStdString();
    EXPECT_EQ(h->script->count("password"), 1);
    EXPECT_EQ(on_server(), 1u);

    db().add_task({.title = "Kirija", .due_date = "2026-03-25"});
    probe().sync().sync_now();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !probe().sync().running(); }, 15000));
    EXPECT_EQ(h->script->count("password"), 1);
    EXPECT_EQ(on_server(), 2u);

    // Opened again, the keyring has the password for the next run, which does not ask.
    ASSERT_TRUE(keyring->unlock()) << keyring->failure().toStdString();
    restart();
    db().add_task({.title = "Struja", .due_date = "2026-03-28"});
    probe().sync().sync_now();
    ASSERT_TRUE(synced()) << status().toStdString();
    EXPECT_EQ(h->script->count("password"), 0);
    EXPECT_EQ(on_server(), 3u);
}

}  // namespace
}  // namespace lumiro
