#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSet>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>

#include "gui/sync/sync_controller.h"
#include "support/radicale_server.h"
#include "support/view_fixture.h"

#ifndef LUMIRO_OPENSSL
#define LUMIRO_OPENSSL "/usr/bin/openssl"
#endif

namespace lumiro {
namespace {
using testing::ViewTest;

// The sync in the window against a real Radicale on 127.0.0.1. The test
// process has no session bus (see gui_main.cpp), so no secret store answers:
// the password is asked once per run, and never written anywhere.
class SyncInWindow : public ViewTest {
protected:
    testing::RadicaleServer server{{{"anna", "secret-a"}}};
    std::string collection = server.make_task_collection("anna", "secret-a", "tasks");

    QString status() const { return h->window->statusBar()->currentMessage(); }
    SyncSettings configured() const {
        SyncSettings settings;
        settings.server_url = server.url();
        settings.user = "anna";
        settings.collection_url = collection;
        return settings;
    }
    // The account as a client of the test's own uses it.
    sync::DavAccount account() const {
        return {.server_url = server.url(),
                .user = "anna",
                .password = "secret-a",
                .collection_url = collection,
                .pinned_fingerprint = {},
                .timeout_ms = 10000,
                .max_response_bytes = 8u << 20};
    }
    // What the server holds, read by a client of the test's own.
    std::size_t on_server() {
        sync::DavClient client(account());
        std::optional<std::size_t> count;
        client.list_etags([&](const sync::DavError& error, std::vector<sync::DavResource> found) {
            EXPECT_FALSE(error) << error.detail;
            count = found.size();
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return count.has_value(); }, 10000));
        return count.value_or(0);
    }
    // One sync of another program's database through the same server.
    void sync_other(Database& other) {
        sync::DavClient client(account());
        sync::SyncEngine engine(other, client);
        std::optional<sync::SyncResult> result;
        QObject::connect(&engine, &sync::SyncEngine::finished,
                         [&](const sync::SyncResult& finished) { result = finished; });
        ASSERT_TRUE(engine.run());
        ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 15000));
        EXPECT_TRUE(result->ok()) << sync::summary(*result);
    }
    bool synced() {
        return QTest::qWaitFor([this] { return status().startsWith("Sinhronizovano"); }, 15000);
    }
    std::string file_text(const std::string& name) const {
        QFile file(QString::fromStdString(dir.file(name)));
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
    }
};

// Set up in the tab: the collection is found on the server, the settings are
// stored without the password, and F9 sends the tasks.
TEST_F(SyncInWindow, TheTabFindsTheCollectionAndF9Syncs) {
    db().add_task({.title = "Porez", .due_date = "2026-03-20"});
    db().add_task({.title = "Servis kotla", .due_date = "2026-04-02"});
    app().show_view(View::settings);
    settle();
    find<QLineEdit>("sync_url_entry")->setText(QString::fromStdString(server.url()));
    find<QLineEdit>("sync_user_entry")->setText("anna");
    find<QLineEdit>("sync_password_entry")->setText("secret-a");
    QTest::mouseClick(find<QPushButton>("sync_discover_button"), Qt::LeftButton);
    auto* box = find<QComboBox>("sync_collection_box");
    QTRY_COMPARE_WITH_TIMEOUT(box->count(), 1, 10000);
    EXPECT_EQ(box->currentText().toStdString(), collection);
    EXPECT_TRUE(find<QLabel>("sync_note")->text().startsWith("Pronađene kolekcije zadataka: 1."));
    QTest::mouseClick(find<QPushButton>("sync_save_button"), Qt::LeftButton);
    EXPECT_TRUE(find<QLineEdit>("sync_password_entry")->text().isEmpty());

    const SyncSettings stored = read_sync_settings();
    EXPECT_EQ(stored.server_url, server.url());
    EXPECT_EQ(stored.collection_url, collection);
    EXPECT_EQ(file_text("app_settings.json").find("secret-a"), std::string::npos);

    QTest::keyClick(h->window, Qt::Key_F9);
    ASSERT_TRUE(synced()) << status().toStdString();
    EXPECT_EQ(on_server(), 2u);
    EXPECT_EQ(h->script->count("password"), 0);
    EXPECT_EQ(file_text("logs/app.log").find("secret-a"), std::string::npos);
}

// Settings the file refuses are said once and not put to work: neither Save
// nor Sync now syncs with them, and the file stays as it was.
TEST_F(SyncInWindow, SettingsTheFileRefusesAreShownAndNotUsed) {
    db().add_task({.title = "Porez", .due_date = "2026-03-20"});
    for (const char* button : {"sync_save_button", "sync_now_button"}) {
        SCOPED_TRACE(button);
        h->script->shown.clear();
        dir.write("app_settings.json", "{broken");
        app().show_view(View::settings);
        settle();
        find<QLineEdit>("sync_url_entry")->setText(QString::fromStdString(server.url()));
        find<QLineEdit>("sync_user_entry")->setText("anna");
        find<QComboBox>("sync_collection_box")->setEditText(QString::fromStdString(collection));
        find<QLineEdit>("sync_password_entry")->setText("secret-a");
        QTest::mouseClick(find<QPushButton>(button), Qt::LeftButton);
        ASSERT_EQ(h->script->count("error"), 1);
        EXPECT_TRUE(h->script->last("error")->text.contains("app_settings.json"));
        EXPECT_FALSE(probe().sync().configured());
        EXPECT_FALSE(probe().sync().running());
        EXPECT_TRUE(status().isEmpty()) << status().toStdString();
        EXPECT_EQ(file_text("app_settings.json"), "{broken");
    }
    EXPECT_EQ(on_server(), 0u);
}

// Without a secret store the password is asked once per run, saying why; a
// password the server refuses is asked again, and a cancelled question stops
// the sync with nothing changed.
TEST_F(SyncInWindow, ThePasswordIsAskedOncePerRunAndAgainWhenRefused) {
    db().add_task({.title = "Porez", .due_date = "2026-03-20"});
    probe().sync().set_settings(configured());
    h->script->password_answers = {QString("wrong"), QString("secret-a")};
    probe().sync().sync_now();
    ASSERT_TRUE(synced()) << status().toStdString();
    ASSERT_EQ(h->script->count("password"), 2);
    EXPECT_TRUE(
        h->script->shown[0].text.startsWith("Na ovoj radnoj površini ne odgovara nijedan sef za tajne"));
    EXPECT_TRUE(h->script->last("password")->text.startsWith("Server je odbio lozinku."));
    EXPECT_EQ(on_server(), 1u);

    db().add_task({.title = "Kirija", .due_date = "2026-03-25"});
    probe().sync().sync_now();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !probe().sync().running(); }, 15000));
    EXPECT_EQ(h->script->count("password"), 2);
    EXPECT_EQ(on_server(), 2u);

    // Another account: its password is asked for, and cancelling changes nothing.
    SyncSettings other = configured();
    other.user = "marko";
    probe().sync().set_settings(other);
    h->script->password_answers = {std::nullopt};
    db().add_task({.title = "Struja", .due_date = "2026-03-28"});
    probe().sync().sync_now();
    QTRY_COMPARE(status(), QString("Sinhronizacija otkazana: lozinka nije uneta."));
    EXPECT_EQ(on_server(), 2u);
}

// Every N minutes from the settings: the timer syncs on its own, asks for the
// password at most once per run, and never opens a question afterwards; the
// user's F9 still does.
TEST_F(SyncInWindow, TheIntervalSyncsOnItsOwnAndAsksNothingInTheMiddleOfWork) {
    db().add_task({.title = "Porez", .due_date = "2026-03-20"});
    app().show_view(View::settings);
    settle();
    find<QLineEdit>("sync_url_entry")->setText(QString::fromStdString(server.url()));
    find<QLineEdit>("sync_user_entry")->setText("anna");
    find<QComboBox>("sync_collection_box")->setEditText(QString::fromStdString(collection));
    find<QSpinBox>("sync_interval_spin")->setValue(5);
    QTest::mouseClick(find<QPushButton>("sync_save_button"), Qt::LeftButton);
    auto* timer = probe().sync().findChild<QTimer*>("sync_interval_timer");
    ASSERT_TRUE(timer);
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 5 * 60 * 1000);
    EXPECT_EQ(read_sync_settings().interval_minutes, 5);
    const auto tick = [timer] { ASSERT_TRUE(QMetaObject::invokeMethod(timer, "timeout")); };

    // The first timed sync of the run asks, since no secret store keeps the
    // password; declined, the later ones only say that they wait.
    h->script->password_answers = {std::nullopt};
    tick();
    QTRY_COMPARE(status(), QString("Sinhronizacija otkazana: lozinka nije uneta."));
    tick();
    QTRY_COMPARE(status(), QString("Automatska sinhronizacija čeka lozinku: pritisnite F9."));
    EXPECT_EQ(h->script->count("password"), 1);
    EXPECT_EQ(on_server(), 0u);

    h->script->password_answers = {QString("secret-a")};
    QTest::keyClick(h->window, Qt::Key_F9);
    ASSERT_TRUE(synced()) << status().toStdString();
    EXPECT_EQ(on_server(), 1u);

    // Another program adds a task; the next tick brings it in without a word.
    QTemporaryDir elsewhere;
    Database other(elsewhere.filePath("other.db").toStdString());
    other.init_database();
    other.add_task({.title = "Kirija", .due_date = "2026-03-25"});
    sync_other(other);
    h->window->statusBar()->clearMessage();
    tick();
    ASSERT_TRUE(synced()) << status().toStdString();
    EXPECT_EQ(db().get_tasks().size(), 2u);

    // A password the server now refuses: said at the foot, not asked.
    probe().sync().set_password("changed-elsewhere");
    tick();
    QTRY_VERIFY(status().startsWith("Sinhronizacija nije uspela: server je odbio"));
    EXPECT_EQ(h->script->count("password"), 2);

    SyncSettings off = read_sync_settings();
    off.interval_minutes = 0;
    probe().sync().set_settings(off);
    EXPECT_FALSE(timer->isActive());
}

// A server that cannot be reached: a clear message at the window's foot,
// the local data as it was, and the next sync after the server is back
// sends everything. A retry is promised only when a timer will make it.
TEST_F(SyncInWindow, AServerThatIsDownIsSaidAndTheNextSyncCatchesUp) {
    db().add_task({.title = "Porez", .due_date = "2026-03-20"});
    server.stop();
    struct Case {
        int interval;
        QString text;
    };
    const std::vector<Case> cases = {
        {0,
         "Sinhronizacija nije uspela: server je odbio vezu: proverite adresu i port, i da li server radi. "
         "Ništa nije izgubljeno."},
        {15,
         "Sinhronizacija nije uspela: server je odbio vezu: proverite adresu i port, i da li server radi. "
         "Ništa nije izgubljeno; automatska sinhronizacija pokušava ponovo za 15 min."},
    };
    for (const Case& c : cases) {
        SyncSettings settings = configured();
        settings.interval_minutes = c.interval;
        probe().sync().set_settings(settings);
        probe().sync().set_password("secret-a");
        h->window->statusBar()->clearMessage();
        probe().sync().sync_now();
        ASSERT_TRUE(
            QTest::qWaitFor([this] { return status().startsWith("Sinhronizacija nije uspela"); }, 15000));
        EXPECT_EQ(status(), c.text) << c.interval;
    }
    EXPECT_EQ(db().get_tasks().size(), 1u);
    server.start();
    probe().sync().sync_now();
    ASSERT_TRUE(synced()) << status().toStdString();
    EXPECT_EQ(on_server(), 1u);
}

// Each way of not reaching the server has words of its own, in every language.
TEST_F(SyncInWindow, EachNetworkFailureIsNamedInEveryLanguage) {
    using sync::DavFailure;
    using sync::DavNetworkCause;
    const auto error = [](DavFailure failure, DavNetworkCause cause) {
        sync::DavError made;
        made.failure = failure;
        made.cause = cause;
        return made;
    };
    const std::vector<sync::DavError> errors = {
        error(DavFailure::network, DavNetworkCause::other),
        error(DavFailure::network, DavNetworkCause::refused),
        error(DavFailure::network, DavNetworkCause::host_not_found),
        error(DavFailure::network, DavNetworkCause::bad_address),
        error(DavFailure::timeout, DavNetworkCause::other),
    };
    for (const std::string language : {"sr", "en", "de", "es", "zh"}) {
        const Localization loc(language);
        SyncController words(db(), loc, probe().prompts(), probe().logger(), probe().passwords());
        QStringList texts;
        for (const sync::DavError& error : errors) texts << words.failure_text(error);
        EXPECT_EQ(QSet<QString>(texts.begin(), texts.end()).size(), texts.size()) << language;
        for (const QString& text : texts) EXPECT_FALSE(text.startsWith("sync_")) << language;
        if (language == "en") {
            EXPECT_EQ(texts, QStringList({
                                 "the server could not be reached.",
                                 "the server refused the connection: check the address and port, and that "
                                 "the server is running.",
                                 "no server by that name was found: check the address.",
                                 "the address of the server or collection is not a valid address; it should "
                                 "look like https://server.example/dav/.",
                                 "the server did not answer in time.",
                             }));
        }
    }
}

// Sync now in the tab syncs with what is typed there, and keeps it, even
// before Save; a malformed address is named as such.
TEST_F(SyncInWindow, SyncNowUsesWhatIsTypedInTheTab) {
    db().add_task({.title = "Porez", .due_date = "2026-03-20"});
    app().show_view(View::settings);
    QWidget* tab = find<QWidget>("sync_tab");
    for (QWidget* up = tab->parentWidget(); up; up = up->parentWidget()) {
        if (auto* tabs = qobject_cast<QTabWidget*>(up)) {
            tabs->setCurrentWidget(tab);
            break;
        }
    }
    settle();
    ASSERT_TRUE(find<QPushButton>("sync_now_button")->isVisible());
    struct Case {
        std::string url;
        std::string collection;
        QString outcome;
        bool by_key = false;  // F9 on the tab does what its button does
    };
    const std::vector<Case> cases = {
        {"server bez adrese", "tasks",
         "Sinhronizacija nije uspela: adresa servera ili kolekcije nije ispravna"},
        {"server bez adrese 2", "tasks",
         "Sinhronizacija nije uspela: adresa servera ili kolekcije nije ispravna", true},
        {server.url(), collection, "Sinhronizovano", true},
    };
    for (const Case& c : cases) {
        find<QLineEdit>("sync_url_entry")->setText(QString::fromStdString(c.url));
        find<QLineEdit>("sync_user_entry")->setText("anna");
        find<QLineEdit>("sync_password_entry")->setText("secret-a");
        find<QComboBox>("sync_collection_box")->setEditText(QString::fromStdString(c.collection));
        h->window->statusBar()->clearMessage();
        if (c.by_key)
            QTest::keyClick(h->window, Qt::Key_F9);
        else
            QTest::mouseClick(find<QPushButton>("sync_now_button"), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor(
            [this] {
                return !probe().sync().running() &&
                       (status().startsWith("Sinhronizacija nije") || status().startsWith("Sinhronizovano"));
            },
            15000))
            << status().toStdString();
        EXPECT_TRUE(status().startsWith(c.outcome)) << status().toStdString();
        EXPECT_EQ(read_sync_settings().server_url, c.url);
        EXPECT_EQ(read_sync_settings().collection_url, c.collection);
    }
    EXPECT_EQ(h->script->count("password"), 0);
    EXPECT_EQ(on_server(), 1u);
}

// Both sides changed the same task: the values that gave way are in the
// task's history, in the user's words, where the details pane shows them.
TEST_F(SyncInWindow, AConflictShowsWhatGaveWayInTheTasksHistory) {
    const std::int64_t id = db().add_task({.title = "Porez", .due_date = "2026-03-20"});
    probe().sync().set_settings(configured());
    probe().sync().set_password("secret-a");
    probe().sync().sync_now();
    ASSERT_TRUE(synced()) << status().toStdString();

    // Not a working folder: the window's own files stay where they are.
    QTemporaryDir elsewhere;
    Database other(elsewhere.filePath("other.db").toStdString());
    other.init_database();
    sync_other(other);
    ASSERT_EQ(other.get_tasks().size(), 1u);
    other.update_task(other.get_tasks().front().id, {{"title", "Porez za 2025"}});
    sync_other(other);
    db().update_task(id, {{"title", "Porez (prijava)"}});
    h->window->statusBar()->clearMessage();
    probe().sync().sync_now();
    ASSERT_TRUE(synced()) << status().toStdString();

    app().show_view(View::tasks);
    settle();
    app().show_task_details(id);
    const QString details = find<QTextEdit>("details_text")->toPlainText();
    EXPECT_TRUE(details.contains("sukob pri sinhronizaciji: vrednosti sa")) << details.toStdString();
    EXPECT_TRUE(details.contains("su ustupile: title = Porez")) << details.toStdString();
}

// Deleting all data with sync set up offers to empty the server's collection too.
TEST_F(SyncInWindow, DeleteAllOffersToEmptyTheServersCollection) {
    db().add_task({.title = "Porez", .due_date = "2026-03-20"});
    db().add_task({.title = "Kirija", .due_date = "2026-03-25"});
    probe().sync().set_settings(configured());
    probe().sync().set_password("secret-a");
    probe().sync().sync_now();
    ASSERT_TRUE(synced()) << status().toStdString();
    ASSERT_EQ(on_server(), 2u);

    db().delete_all_data({});
    h->script->yes_no_answers.push_back(true);
    probe().offer_to_empty_remote();
    EXPECT_EQ(h->script->last("yes_no")->text.toStdString(), probe().loc().t("sync_empty_remote_question"));
    ASSERT_TRUE(QTest::qWaitFor(
        [this] { return status() == "Kolekcija za sinhronizaciju na serveru je ispražnjena."; }, 15000))
        << status().toStdString();
    EXPECT_EQ(on_server(), 0u);
}

// A server with a certificate of its own: the window shows its fingerprint
// and trusts it only when the user says so, and remembers that for the host.
class SyncOverTls : public ViewTest {
protected:
    QTemporaryDir keys;
    std::string fingerprint;
    std::unique_ptr<testing::RadicaleServer> server;
    std::string collection;

    void SetUp() override {
        if (!QFile::exists(QStringLiteral(LUMIRO_OPENSSL))) GTEST_SKIP() << "openssl is not installed";
        const QString cert = keys.filePath(QStringLiteral("cert.pem"));
        const QString key = keys.filePath(QStringLiteral("key.pem"));
        QProcess make;
        make.start(QStringLiteral(LUMIRO_OPENSSL),
                   {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1",
                    "-keyout", key, "-out", cert});
        ASSERT_TRUE(make.waitForFinished(60000));
        ASSERT_EQ(make.exitCode(), 0);
        QProcess print;
        print.start(QStringLiteral(LUMIRO_OPENSSL),
                    {"x509", "-noout", "-fingerprint", "-sha256", "-in", cert});
        ASSERT_TRUE(print.waitForFinished(30000));
        const QString line = QString::fromUtf8(print.readAllStandardOutput()).trimmed();
        fingerprint = line.mid(line.indexOf(QLatin1Char('=')) + 1).toUpper().toStdString();
        server = std::make_unique<testing::RadicaleServer>(
            std::vector<std::pair<std::string, std::string>>{{"anna", "secret-a"}}, cert.toStdString(),
            key.toStdString());
        collection = server->make_task_collection("anna", "secret-a", "tasks");
    }
    QString status() const { return h->window->statusBar()->currentMessage(); }
    bool finished() {
        return QTest::qWaitFor([this] { return !status().isEmpty() && !probe().sync().running(); }, 15000);
    }
};

TEST_F(SyncOverTls, AnUntrustedCertificateIsAskedAboutAndRemembered) {
    db().add_task({.title = "Porez", .due_date = "2026-03-20"});
    SyncSettings settings;
    settings.server_url = server->url();
    settings.user = "anna";
    settings.collection_url = collection;
    probe().sync().set_settings(settings);
    probe().sync().set_password("secret-a");

    // Not trusted: nothing is sent, and nothing is remembered.
    h->script->yes_no_answers.push_back(false);
    probe().sync().sync_now();
    ASSERT_TRUE(QTest::qWaitFor([this] { return status().startsWith("Sinhronizacija nije uspela"); }, 15000))
        << status().toStdString();
    ASSERT_EQ(h->script->count("yes_no"), 1);
    EXPECT_EQ(h->script->last("yes_no")->title, "Nepouzdan sertifikat");
    EXPECT_TRUE(h->script->last("yes_no")->text.contains(QString::fromStdString(fingerprint)));
    EXPECT_TRUE(status().contains("sertifikat servera nije pouzdan")) << status().toStdString();
    EXPECT_TRUE(read_sync_settings().pinned_fingerprints.empty());

    // Trusted: the sync goes on, the fingerprint is kept for the host, and it is not asked again.
    h->window->statusBar()->clearMessage();
    h->script->yes_no_answers.push_back(true);
    probe().sync().sync_now();
    ASSERT_TRUE(QTest::qWaitFor([this] { return status().startsWith("Sinhronizovano"); }, 15000))
        << status().toStdString();
    EXPECT_EQ(read_sync_settings().pinned_fingerprints.at("127.0.0.1"), fingerprint);
    h->window->statusBar()->clearMessage();
    probe().sync().sync_now();
    ASSERT_TRUE(finished());
    EXPECT_TRUE(status().startsWith("Sinhronizovano")) << status().toStdString();
    EXPECT_EQ(h->script->count("yes_no"), 2);
}

}  // namespace
}  // namespace lumiro
