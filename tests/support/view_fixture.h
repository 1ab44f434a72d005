#pragma once

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QItemSelectionModel>
#include <QTest>
#include <QTreeView>
#include <memory>

#include "support/app_harness.h"
#include "support/pinned_clock.h"
#include "support/temp_workdir.h"

namespace lumiro::testing {

// The application started in a fresh folder with "today" pinned to
// 10 March 2026 and scripted message boxes.
class ViewTest : public ::testing::Test {
protected:
    TempWorkdir dir;
    PinnedClock pinned{2026, 3, 10};
    std::unique_ptr<AppHarness> h = shown(std::make_unique<AppHarness>());

    // Clicks reach only a window that is on screen.
    static std::unique_ptr<AppHarness> shown(std::unique_ptr<AppHarness> harness) {
        harness->window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(harness->window));
        return harness;
    }

    LumiroApp& app() { return *h->app; }
    FrameProbe probe() { return h->probe(); }

    // Lets a freshly built view take its size before it is clicked.
    static void settle() {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    Database& db() { return h->probe().db(); }
    // The search typed so far has been read and shown.
    void search_done() {
        EXPECT_TRUE(QTest::qWaitFor([this] { return !probe().search_pending(); }));
    }

    template <typename Widget>
    Widget* find(const char* name) {
        auto* widget = h->window->findChild<Widget*>(QLatin1String(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

public:
    // The texts of one column, top to bottom.
    static QStringList column(QTreeView* table, int column_index) {
        QStringList texts;
        for (int row = 0; row < table->model()->rowCount(); ++row) {
            texts << table->model()->index(row, column_index).data().toString();
        }
        return texts;
    }

    // Clicks the row whose text in the second column is `title`.
    static void click_row(QTreeView* table, const QString& title) {
        for (int row = 0; row < table->model()->rowCount(); ++row) {
            const QModelIndex index = table->model()->index(row, 1);
            if (index.data().toString() != title) continue;
            settle();
            table->scrollTo(index);
            QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(index).center());
            return;
        }
        ADD_FAILURE() << "no row " << title.toStdString();
    }

    const Shown* last(const char* kind) { return h->script->last(QLatin1String(kind)); }
};

}  // namespace lumiro::testing
