// Two-way sync with a Radicale on the loopback address, on demo-shaped
// databases of 300 and 3,000 tasks:
//   from_empty  the first sync, which sends every task (PUT with
//               If-None-Match: *) to an empty collection; once.
//   idle        then, on the same server and database, a sync with nothing
//               to do on either side: one request (the collection's
//               getctag, the same as stored) and the local digest of every
//               task. Goal: under 100 ms.
//   tag_alone   the baseline: that one request sent by a bare client, with no
//               database; what the server alone costs, which no client can
//               go below.
//   large_first_pull  the first sync of an empty database from a collection
//               of 100,000 small to-dos, served by the tests' own server
//               (tests/support/bad_dav_server.py, /big/): one listing of
//               about 17 MB, 1,000 multigets, one transaction; once.
//   read_listing  that listing alone through the multistatus reader, in
//               the 64 KiB pieces the network gives it: entries per second,
//               and the memory it grew by (rss_growth_mb).
//   beside_vdirsyncer  a collection of 1,000 demo tasks on Radicale (0) and
//               on Xandikos (1): our first sync of an empty database from it
//               and an idle sync after, beside vdirsyncer (another program,
//               tests/support/vdir_peer.h) syncing the same collection into
//               an empty folder and then syncing again with nothing to do;
//               wall times as counters (ours_first_ms, vdirsyncer_first_ms,
//               ours_idle_ms, vdirsyncer_idle_ms: medians of five idle runs)
//               and our idle sync's requests (idle_requests; goal: one).
// Each reports the requests it sent (requests) and what it moved (pushed,
// pulled) as counters, so a figure that changes for the wrong reason shows.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_data.h"
#include "core/store/database.h"
#include "support/bad_dav_server.h"
#include "support/radicale_server.h"
#include "support/vdir_peer.h"
#include "support/xandikos_server.h"
#include "sync/dav_client.h"
#include "sync/sync_engine.h"

namespace {
using namespace lumiro;

constexpr const char* kUser = "anna";
constexpr const char* kPassword = "secret-a";

struct Outcome {
    sync::SyncResult result;
    int requests = 0;
};

Outcome run_sync(Database& db, const sync::DavAccount& account) {
    sync::DavClient client(account);
    sync::SyncEngine engine(db, client);
    Outcome outcome;
    QEventLoop loop;
    QObject::connect(&engine, &sync::SyncEngine::finished, [&](const sync::SyncResult& result) {
        outcome.result = result;
        loop.quit();
    });
    engine.run();
    loop.exec();
    outcome.requests = client.requests_sent();
    if (!outcome.result.ok()) throw std::runtime_error(sync::summary(outcome.result));
    return outcome;
}

sync::DavAccount account_for(const testing::RadicaleServer& server, const std::string& collection) {
    sync::DavAccount account;
    account.server_url = server.url();
    account.user = kUser;
    account.password = kPassword;
    account.collection_url = collection;
    account.timeout_ms = 120000;
    return account;
}

void report(benchmark::State& state, const Outcome& outcome) {
    state.counters["requests"] = outcome.requests;
    state.counters["pushed"] = static_cast<double>(outcome.result.pushed);
    state.counters["pulled"] = static_cast<double>(outcome.result.pulled);
}

// The server and the database the first sync filled, for the idle sync after
// it: Radicale takes each PUT in turn, so filling a collection of 3,000 costs
// minutes, and is done once per size.
struct Synced {
    explicit Synced(int tasks) : db(bench::working_copy(tasks, "sync-" + std::to_string(tasks))) {}
    testing::RadicaleServer server;
    std::string collection = server.make_task_collection(kUser, kPassword, "tasks");
    Database db;
    sync::DavAccount account = account_for(server, collection);
};
std::map<int, std::unique_ptr<Synced>> synced;

Synced* synced_of(benchmark::State& state) {
    const auto found = synced.find(static_cast<int>(state.range(0)));
    if (found != synced.end()) return found->second.get();
    state.SkipWithError("runs after BM_SyncFromEmpty of the same size, on what it sent");
    return nullptr;
}

void BM_SyncFromEmpty(benchmark::State& state) {
    const int tasks = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        synced[tasks] = std::make_unique<Synced>(tasks);
        state.ResumeTiming();
        const Outcome outcome = run_sync(synced[tasks]->db, synced[tasks]->account);
        state.PauseTiming();
        report(state, outcome);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SyncFromEmpty)->Arg(300)->Arg(3000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_IdleSync(benchmark::State& state) {
    Synced* on = synced_of(state);
    if (!on) return;
    // Our own writes' versions come back once; after that there is nothing to do.
    run_sync(on->db, on->account);
    Outcome outcome;
    for (auto _ : state) outcome = run_sync(on->db, on->account);
    report(state, outcome);
}
BENCHMARK(BM_IdleSync)->Arg(300)->Arg(3000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TagAlone(benchmark::State& state) {
    Synced* on = synced_of(state);
    if (!on) return;
    for (auto _ : state) {
        sync::DavClient client(on->account);
        QEventLoop loop;
        sync::DavError failure;
        client.collection_tag([&](const sync::DavError& error, const std::string&) {
            failure = error;
            loop.quit();
        });
        loop.exec();
        if (failure) return state.SkipWithError(failure.detail.c_str());
    }
    state.counters["requests"] = 1;
}
BENCHMARK(BM_TagAlone)->Arg(300)->Arg(3000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LargeFirstPull(benchmark::State& state) {
    const int tasks = static_cast<int>(state.range(0));
    testing::BadDavServer server;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        Database db(dir.filePath(QStringLiteral("large.db")).toStdString());
        sync::DavAccount account;
        account.server_url = server.url();
        account.collection_url = server.url() + "big/" + std::to_string(tasks) + "/";
        account.timeout_ms = 120000;
        state.ResumeTiming();
        const Outcome outcome = run_sync(db, account);
        state.PauseTiming();
        report(state, outcome);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LargeFirstPull)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

double median_of(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

template <typename F>
double wall_ms(F&& work) {
    QElapsedTimer clock;
    clock.start();
    work();
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

void BM_BesideVdirsyncer(benchmark::State& state) {
    constexpr int tasks = 1000;
    std::unique_ptr<testing::RadicaleServer> radicale;
    std::unique_ptr<testing::XandikosServer> xandikos;
    sync::DavAccount account;
    account.user = kUser;
    account.password = kPassword;
    account.timeout_ms = 120000;
    if (state.range(0) == 0) {
        radicale = std::make_unique<testing::RadicaleServer>();
        account.server_url = radicale->url();
        account.collection_url = radicale->make_task_collection(kUser, kPassword, "tasks");
    } else {
        xandikos = std::make_unique<testing::XandikosServer>();
        account.server_url = xandikos->url();
        account.collection_url = xandikos->make_task_collection("tasks");
    }
    state.SetLabel(state.range(0) == 0 ? "Radicale" : "Xandikos");
    {
        // The collection filled by a planner of its own, not timed.
        Database filler(bench::working_copy(tasks, "beside-" + std::to_string(state.range(0))));
        run_sync(filler, account);
    }
    for (auto _ : state) {
        QTemporaryDir dir;
        Database db(dir.filePath(QStringLiteral("first.db")).toStdString());
        Outcome first;
        const double ours_first = wall_ms([&] { first = run_sync(db, account); });
        std::vector<double> ours_idle;
        ours_idle.reserve(5);
        Outcome idle;
        for (int i = 0; i < 5; ++i) ours_idle.push_back(wall_ms([&] { idle = run_sync(db, account); }));

        testing::VdirPeer peer(account.collection_url, kUser, kPassword);
        testing::VdirPeer::Run synced;
        const double theirs_first = wall_ms([&] { synced = peer.sync(); });
        if (!synced.ok()) return state.SkipWithError(synced.err.c_str());
        std::vector<double> theirs_idle;
        theirs_idle.reserve(5);
        for (int i = 0; i < 5; ++i) theirs_idle.push_back(wall_ms([&] { synced = peer.sync(); }));
        if (!synced.ok()) return state.SkipWithError(synced.err.c_str());

        state.counters["pulled"] = static_cast<double>(first.result.pulled);
        state.counters["first_requests"] = first.requests;
        state.counters["ours_first_ms"] = ours_first;
        state.counters["vdirsyncer_first_ms"] = theirs_first;
        state.counters["idle_requests"] = idle.requests;
        state.counters["ours_idle_ms"] = median_of(ours_idle);
        state.counters["vdirsyncer_idle_ms"] = median_of(theirs_idle);
    }
}
BENCHMARK(BM_BesideVdirsyncer)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

double resident_mb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * 4096.0 / (1024.0 * 1024.0);
}

void BM_ReadListing(benchmark::State& state) {
    const int entries = static_cast<int>(state.range(0));
    QByteArray body = R"(<?xml version="1.0"?><d:multistatus xmlns:d="DAV:">)";
    for (int i = 0; i < entries; ++i) {
        body += "<d:response><d:href>/big/c/t" + QByteArray::number(i).rightJustified(6, '0') +
                ".ics</d:href><d:propstat><d:prop><d:getetag>\"1\"</d:getetag></d:prop>"
                "<d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>";
    }
    body += "<d:sync-token>t</d:sync-token></d:multistatus>";
    double growth = 0;
    for (auto _ : state) {
        const double before = resident_mb();
        sync::MultistatusReader reader;
        for (qsizetype at = 0; at < body.size(); at += qsizetype{64} * 1024)
            reader.feed(body.mid(at, qsizetype{64} * 1024));
        const auto read = reader.finish();
        if (!read || read->responses.size() != static_cast<std::size_t>(entries))
            return state.SkipWithError(reader.error().c_str());
        growth = resident_mb() - before;
    }
    state.counters["entries_per_s"] =
        benchmark::Counter(static_cast<double>(entries), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["listing_mb"] = static_cast<double>(body.size()) / (1024.0 * 1024.0);
    state.counters["rss_growth_mb"] = growth;
}
BENCHMARK(BM_ReadListing)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // The client answers through the event loop.
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    synced.clear();
    benchmark::Shutdown();
    return 0;
}
