#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/app_harness.h"
#include "support/joined_rows.h"
#include "support/pinned_clock.h"
#include "support/temp_workdir.h"

namespace lumiro::testing {

// A started application in a fresh folder with "today" pinned to 10 March
// 2026, and the means to find and drive its dialogs.
class DialogTest : public ::testing::Test {
protected:
    TempWorkdir dir;
    PinnedClock pinned{2026, 3, 10};
    AppHarness h;

    // The shown window of that name; closed ones wait for deletion and are skipped.
    QWidget* open_dialog(const char* name) const {
        for (QWidget* window : h.window->findChildren<QWidget*>(name, Qt::FindDirectChildrenOnly)) {
            if (window->isVisible()) return window;
        }
        return nullptr;
    }

    // Deletes the windows that have been closed.
    static void settle() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    void exec(const std::string& sql) {
        auto connection = h.probe().db().get_connection();
        connection.exec(sql);
    }

    // Each row's columns joined by "|", null written as NULL.
    std::vector<std::string> rows(const std::string& sql) const {
        auto connection = h.probe().db().get_connection();
        return joined_rows(connection, sql);
    }

    std::int64_t scalar(const std::string& sql) const {
        auto connection = h.probe().db().get_connection();
        auto statement = connection.prepare(sql);
        return statement.step() ? statement.get_int(0) : -1;
    }

    QString shown_texts() const {
        QStringList texts;
        for (const auto& prompt : h.script->shown)
            texts << prompt.kind + ": " + prompt.title + " / " + prompt.text;
        return texts.join('\n');
    }
};

// Calls back for every paint event in the application, with the painted object.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(std::function<void(QObject*)> on_paint) : on_paint_(std::move(on_paint)) {
        qApp->installEventFilter(this);
    }
    ~PaintWatch() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) on_paint_(watched);
        return false;
    }

private:
    std::function<void(QObject*)> on_paint_;
};

// A missing part ends the test: everything after it would only dereference null.
template <typename Widget = QWidget>
Widget* part(QWidget* dialog, const char* name) {
    Widget* found = dialog ? dialog->findChild<Widget*>(QLatin1String(name)) : nullptr;
    if (!found) throw std::runtime_error(std::string("no part named ") + name);
    return found;
}

inline void type_into(QWidget* dialog, const char* name, const QString& text) {
    auto* entry = part<QLineEdit>(dialog, name);
    entry->clear();
    QTest::keyClicks(entry, text);
}

inline void press(QWidget* dialog, const char* name) {
    QTest::mouseClick(part<QPushButton>(dialog, name), Qt::LeftButton);
}

// Picks an entry as the user does, so the choice's handler runs.
inline void choose(QComboBox* box, const QString& text, int occurrence = 0) {
    int index = -1;
    for (int i = 0, seen = 0; i < box->count(); ++i) {
        if (box->itemText(i) == text && seen++ == occurrence) {
            index = i;
            break;
        }
    }
    ASSERT_GE(index, 0) << text.toStdString();
    box->setCurrentIndex(index);
    emit box->activated(index);
}

inline QStringList items(const QComboBox* box) {
    QStringList out;
    for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
    return out;
}

}  // namespace lumiro::testing
