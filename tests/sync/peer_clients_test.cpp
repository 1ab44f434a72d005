// A third program on our collection, driven as its user would: todoman edits
// tasks in a folder that vdirsyncer keeps in step with Radicale. What it does
// reaches us whole, and what we do shows in its list.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <map>
#include <set>
#include <string>

#include "core/store/database.h"
#include "support/dav_calls.h"
#include "support/radicale_server.h"
#include "support/vdir_peer.h"
#include "sync/sync_engine.h"

namespace lumiro::sync {
namespace {

constexpr const char* kUser = "anna";
constexpr const char* kPassword = "secret-a";

class PeerClientsTest : public ::testing::Test {
protected:
    testing::RadicaleServer server{{{kUser, kPassword}}};
    std::string collection = server.make_task_collection(kUser, kPassword, "tasks");
    testing::VdirPeer peer{collection, kUser, kPassword};
    QTemporaryDir dir;
    Database db{dir.filePath(QStringLiteral("db.db")).toStdString()};

    void sync_here() {
        DavAccount account;
        account.server_url = server.url();
        account.user = kUser;
        account.password = kPassword;
        account.collection_url = collection;
        DavClient client(account);
        SyncEngine engine(db, client);
        ASSERT_TRUE(engine.run());
        const SyncResult result = testing::finished_sync(engine);
        EXPECT_TRUE(result.ok()) << summary(result);
        EXPECT_TRUE(result.skipped.empty()) << summary(result);
    }

    void sync_there() {
        const testing::VdirPeer::Run run = peer.sync();
        ASSERT_TRUE(run.ok()) << run.err;
    }

    void todoman(const QStringList& arguments) {
        const testing::VdirPeer::Run run = peer.todoman(arguments);
        ASSERT_TRUE(run.ok()) << run.err << run.out;
    }

    // todoman's number for the task with this summary, among those its list shows.
    QString number_of(const std::string& title) {
        for (const QJsonValue& entry : peer.list({QStringLiteral("--status"), QStringLiteral("ANY")})) {
            if (entry.toObject()[QStringLiteral("summary")].toString().toStdString() == title)
                return QString::number(entry.toObject()[QStringLiteral("id")].toInt());
        }
        ADD_FAILURE() << "todoman lists no " << title;
        return {};
    }

    // Ours as "title|due|status".
    std::multiset<std::string> here() const {
        std::multiset<std::string> out;
        for (const Task& task : db.get_tasks())
            out.insert(task.title + "|" + task.due_date.value_or("") + "|" + task.status.value_or(""));
        return out;
    }

    std::int64_t id_of(const std::string& title) const {
        for (const Task& task : db.get_tasks()) {
            if (task.title == title) return task.id;
        }
        ADD_FAILURE() << "no task " << title;
        return 0;
    }

    // A task of ours, as todoman has it after both syncs.
    void share(const NewTask& task) {
        db.add_task(task);
        sync_here();
        sync_there();
    }
};

TEST_F(PeerClientsTest, NewAndEditedThereArriveHere) {
    const std::string title = "Čaj 茶会 🍵 na 日本";
    todoman({QStringLiteral("new"), QStringLiteral("--due"), QStringLiteral("2036-05-01"),
             QString::fromStdString(title)});
    sync_there();
    sync_here();
    EXPECT_EQ(here(), std::multiset<std::string>{title + "|2036-05-01|OPEN"});

    todoman(
        {QStringLiteral("edit"), number_of(title), QStringLiteral("--due"), QStringLiteral("2036-06-15")});
    sync_there();
    sync_here();
    EXPECT_EQ(here(), std::multiset<std::string>{title + "|2036-06-15|OPEN"});
    EXPECT_TRUE(db.get_local_sync_changes(collection).empty());
}

// todoman completes a repeating task its own way: the done one loses its rule, and a copy under a
// new UID carries the rule and the next date.
TEST_F(PeerClientsTest, RecurringTaskDoneThereIsDoneHereWithOneNextOccurrence) {
    share({.title = "Kirija", .due_date = "2036-03-20", .is_recurring = true, .recurrence_rule = "MONTHLY"});
    todoman({QStringLiteral("done"), number_of("Kirija")});
    sync_there();
    sync_here();
    EXPECT_EQ(here(), (std::multiset<std::string>{"Kirija|2036-03-20|DONE", "Kirija|2036-04-20|OPEN"}));
    // Nothing of ours goes back that would make a third.
    sync_here();
    sync_there();
    EXPECT_EQ(peer.list().size(), 1);
    EXPECT_EQ(here().size(), 2u);
}

TEST_F(PeerClientsTest, CancelledThereIsDoneHere) {
    share({.title = "Pretplata", .due_date = "2036-07-01"});
    todoman({QStringLiteral("cancel"), number_of("Pretplata")});
    sync_there();
    sync_here();
    EXPECT_EQ(here(), std::multiset<std::string>{"Pretplata|2036-07-01|DONE"});
}

TEST_F(PeerClientsTest, DeletedThereIsGoneHere) {
    share({.title = "Ostaje"});
    share({.title = "Brisati"});
    todoman({QStringLiteral("delete"), QStringLiteral("--yes"), number_of("Brisati")});
    sync_there();
    sync_here();
    EXPECT_EQ(here(), std::multiset<std::string>{"Ostaje||OPEN"});
}

TEST_F(PeerClientsTest, OurTitleEditAndCompletionShowInItsList) {
    share({.title = "Servis", .due_date = "2036-05-01"});
    share({.title = "Gorivo"});
    db.update_task(id_of("Servis"), {{"title", "Servis kotla 🔧"}});
    db.complete_task(id_of("Gorivo"));
    sync_here();
    sync_there();
    std::map<std::string, bool> listed;  // summary -> completed
    for (const QJsonValue& entry : peer.list({QStringLiteral("--status"), QStringLiteral("ANY")})) {
        const QJsonObject task = entry.toObject();
        listed[task[QStringLiteral("summary")].toString().toStdString()] =
            task[QStringLiteral("completed")].toBool();
    }
    EXPECT_EQ(listed, (std::map<std::string, bool>{{"Servis kotla 🔧", false}, {"Gorivo", true}}));
    // Its open list, the one its user sees, leaves the done one out.
    const QJsonArray open = peer.list();
    ASSERT_EQ(open.size(), 1);
    EXPECT_EQ(open[0].toObject()[QStringLiteral("summary")].toString().toStdString(), "Servis kotla 🔧");
}

}  // namespace
}  // namespace lumiro::sync
