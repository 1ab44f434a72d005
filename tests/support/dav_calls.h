#pragma once
// Calls of the CalDAV client and syncs of the engine run to their end on the
// event loop, for the sync tests that need an answer before they go on.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sync/dav_client.h"
#include "sync/sync_engine.h"

namespace lumiro::testing {

// Runs one asynchronous call to its end.
template <typename T>
std::pair<sync::DavError, T> wait_for(const std::function<void(sync::DavClient::Done<T>)>& call) {
    auto outcome = std::make_shared<std::pair<sync::DavError, T>>();
    QEventLoop loop;
    bool done = false;
    call([&, outcome](const sync::DavError& error, T value) {
        *outcome = {error, std::move(value)};
        done = true;
        loop.quit();
    });
    if (!done) {
        QTimer::singleShot(60000, &loop, [&loop] {
            ADD_FAILURE() << "no answer from the server";
            loop.quit();
        });
        loop.exec();
    }
    return *outcome;
}

// What the account's collection holds: each resource's href, ETag and text.
inline std::vector<sync::DavResource> collection_contents(const sync::DavAccount& account) {
    sync::DavClient client(account);
    auto [error, listed] =
        wait_for<std::vector<sync::DavResource>>([&](auto done) { client.list_etags(std::move(done)); });
    EXPECT_FALSE(error) << error.detail;
    std::vector<std::string> hrefs;
    for (const sync::DavResource& resource : listed) hrefs.push_back(resource.href);
    auto [fetch_error, fetched] =
        wait_for<std::vector<sync::DavResource>>([&](auto done) { client.fetch(hrefs, std::move(done)); });
    EXPECT_FALSE(fetch_error) << fetch_error.detail;
    return fetched;
}

// The one `finished` of a sync the caller has started (it never comes from
// inside run()), after which queued deletions have run.
// `patience_ms` only keeps a sync that never ends from hanging the test.
inline sync::SyncResult finished_sync(sync::SyncEngine& engine, int patience_ms = 120000) {
    std::optional<sync::SyncResult> result;
    QEventLoop loop;
    QObject::connect(&engine, &sync::SyncEngine::finished, &loop, [&](const sync::SyncResult& finished) {
        EXPECT_FALSE(result) << "finished twice";
        result = finished;
        loop.quit();
    });
    QTimer::singleShot(patience_ms, &loop, [&loop] {
        ADD_FAILURE() << "the sync did not finish";
        loop.quit();
    });
    loop.exec();
    QCoreApplication::processEvents();
    return result.value_or(sync::SyncResult{});
}

}  // namespace lumiro::testing
