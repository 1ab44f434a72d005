// Two-way sync with a Radicale on the loopback address, on a demo-shaped
// database of 3,000 tasks:
//   from_empty  the first sync, which sends every task (PUT with
//               If-None-Match: *) to an empty collection; once.
//   idle        then, on the same server and database, a sync with nothing
//               to do on either side: one request
//               (sync-collection with the stored token) and the local digest
//               of every task. Goal: under 100 ms.
// Each reports the requests it sent (requests) and what it moved (pushed,
// pulled) as counters, so a figure that changes for the wrong reason shows.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <memory>
#include <stdexcept>
#include <string>

#include "bench_data.h"
#include "core/database.h"
#include "support/radicale_server.h"
#include "sync/dav_client.h"
#include "sync/sync_engine.h"

namespace {
using namespace lumiro;

constexpr int kTasks = 3000;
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
// minutes, and is done once.
struct Synced {
    testing::RadicaleServer server;
    std::string collection = server.make_task_collection(kUser, kPassword, "tasks");
    Database db{bench::working_copy(kTasks, "sync")};
    sync::DavAccount account = account_for(server, collection);
};
std::unique_ptr<Synced> synced;

void BM_SyncFromEmpty(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        synced = std::make_unique<Synced>();
        state.ResumeTiming();
        const Outcome outcome = run_sync(synced->db, synced->account);
        state.PauseTiming();
        report(state, outcome);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SyncFromEmpty)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_IdleSync(benchmark::State& state) {
    if (!synced) {
        state.SkipWithError("runs after BM_SyncFromEmpty, on what it sent");
        return;
    }
    // Our own writes' versions come back once; after that there is nothing to do.
    run_sync(synced->db, synced->account);
    Outcome outcome;
    for (auto _ : state) outcome = run_sync(synced->db, synced->account);
    report(state, outcome);
}
BENCHMARK(BM_IdleSync)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // The client answers through the event loop.
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    synced.reset();
    benchmark::Shutdown();
    return 0;
}
