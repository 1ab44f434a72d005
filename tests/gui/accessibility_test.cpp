#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <functional>
#include <map>

#include "core/settings/settings_file.h"
#include "gui/backups/backup_actions.h"
#include "gui/calendar_files/calendar_exchange.h"
#include "gui/common/qt_translations.h"
#include "support/app_harness.h"
#include "support/pinned_clock.h"
#include "support/temp_workdir.h"

namespace lumiro {
namespace {
using testing::AppHarness;

// What a screen reader hears of one control.
struct Heard {
    QString name;
    QAccessible::Role role = QAccessible::NoRole;
};
// Keyed by where the control is: the window, then object names (or class
// and place among its siblings) down to it, the same in every language.
using Hearing = std::map<QString, Heard>;

bool is_control(const QWidget* widget) {
    // A tab widget hands its focus to its tab bar, a scroll area of widgets
    // is only the frame round them: the controls are inside.
    if (qobject_cast<const QTabWidget*>(widget)) return false;
    if (qobject_cast<const QScrollArea*>(widget)) return false;
    return (widget->focusPolicy() & Qt::TabFocus) || qobject_cast<const QAbstractButton*>(widget) ||
           qobject_cast<const QTabBar*>(widget) || qobject_cast<const QAbstractItemView*>(widget);
}

// The parts of a combo, spin box, tab bar or table (its header) are spoken as the whole.
bool speaks_for_its_parts(const QWidget* widget) {
    return qobject_cast<const QComboBox*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget) ||
           qobject_cast<const QTabBar*>(widget) || qobject_cast<const QAbstractItemView*>(widget);
}

// On Linux Qt gives a combo box its current entry as its name and names it
// through the label whose buddy it is, as screen readers there expect.
QString spoken_name(QAccessibleInterface* face) {
    if (face->role() == QAccessible::ComboBox) {
        const auto labels = face->relations(QAccessible::Label);
        if (!labels.isEmpty() && labels.front().first) return labels.front().first->text(QAccessible::Name);
    }
    return face->text(QAccessible::Name);
}

QString step_name(const QWidget* widget) {
    if (!widget->objectName().isEmpty()) return widget->objectName();
    int place = 0;
    if (const QObject* parent = widget->parent()) {
        for (const QObject* sibling : parent->children()) {
            if (sibling == widget) break;
            if (sibling->metaObject() == widget->metaObject()) ++place;
        }
    }
    return QStringLiteral("%1#%2").arg(QLatin1String(widget->metaObject()->className())).arg(place);
}

void hear(QWidget* root, const QString& where, Hearing& out) {
    // A queue, not recursion: each widget is visited once, parents first.
    std::vector<std::pair<QWidget*, QString>> queue{{root, where}};
    for (std::size_t next = 0; next < queue.size(); ++next) {
        auto [widget, path] = queue[next];
        if (widget != root && is_control(widget) && !qobject_cast<QScrollBar*>(widget)) {
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
            out[path] = face ? Heard{spoken_name(face), face->role()} : Heard{};
            if (auto* tabs = qobject_cast<QTabBar*>(widget); tabs && face) {
                for (int i = 0; i < face->childCount(); ++i) {
                    QAccessibleInterface* tab = face->child(i);
                    if (tab && tab->role() == QAccessible::PageTab)
                        out[path + QStringLiteral("/tab%1").arg(i)] = {tab->text(QAccessible::Name),
                                                                       tab->role()};
                }
            }
        }
        if (widget != root && speaks_for_its_parts(widget)) continue;
        for (QObject* child : widget->children()) {
            auto* part = qobject_cast<QWidget*>(child);
            if (part && !part->isWindow() && part->isVisibleTo(root))
                queue.emplace_back(part, path + u'/' + step_name(part));
        }
    }
}

QWidget* shown_window(const AppHarness& h, const char* name) {
    for (QWidget* window : h.window->findChildren<QWidget*>(name, Qt::FindDirectChildrenOnly))
        if (window->isVisible()) return window;
    return nullptr;
}

// Every view with each settings tab, then every dialog, as a user in
// `language` meets them.
Hearing walk(const std::string& language) {
    const testing::TempWorkdir dir;
    const testing::PinnedClock pinned{2026, 3, 10};
    dir.write(kSettingsFile, "{\"language\": \"" + language + "\"}");
    install_qt_translations(language);
    Hearing heard;
    {
        AppHarness h;
        h.window->show();
        Database& db = h.probe().db();
        const std::int64_t task = db.add_task({.title = "Porez", .due_date = "2026-03-10"});
        const auto recurring = [&db](const char* detail) {
            return db.add_task({.title = "Kirija",
                                .due_date = "2026-03-15",
                                .is_recurring = true,
                                .recurrence_rule = "MONTHLY",
                                .recurrence_detail = detail});
        };
        // Between them every field of the repeat section is drawn.
        const std::int64_t on_day_until = recurring("BYMONTHDAY=15;UNTIL=20271231");
        const std::int64_t weekday_count = recurring("BYDAY=2TU;COUNT=3");
        const std::int64_t plan = db.add_template({.title = "Kirija", .recurrence_rule = "MONTHLY"});
        db.add_person("Ana");

        for (const View view : all_views()) {
            const std::string name(view_name(view));
            h.app->show_view(view);
            QCoreApplication::processEvents();
            auto* notebook = h.window->findChild<QTabWidget*>(QStringLiteral("settings_notebook"));
            if (view != View::settings || !notebook) {
                hear(h.window, QString::fromStdString(name), heard);
                continue;
            }
            for (int tab = 0; tab < notebook->count(); ++tab) {
                notebook->setCurrentIndex(tab);
                QCoreApplication::processEvents();
                hear(h.window, QStringLiteral("settings%1").arg(tab), heard);
            }
        }
        h.app->show_view(View::tasks);

        const struct {
            const char* window;
            std::function<void()> open;
        } dialogs[] = {
            {"task_dialog", [&] { h.app->show_new_task_dialog(); }},
            {"task_dialog",
             [&] {
                 h.app->show_edit_task_dialog(task);
                 if (auto* dialog = shown_window(h, "task_dialog"))
                     if (auto* recurring = dialog->findChild<QCheckBox*>(QStringLiteral("recurring_check")))
                         recurring->setChecked(true);
             }},
            {"task_dialog", [&] { h.app->show_edit_task_dialog(on_day_until); }},
            {"task_dialog", [&] { h.app->show_edit_task_dialog(weekday_count); }},
            {"template_dialog", [&] { h.app->show_edit_template_dialog(plan); }},
            {"categories_dialog", [&] { h.app->show_edit_categories_dialog(); }},
            {"delete_all_dialog", [&] { h.app->delete_all_data(); }},
            {"restore_dialog", [&] { h.probe().backup_actions().restore_backup(); }},
            {"day_dialog",
             [&] {
                 TaskRow row;
                 row.id = task;
                 row.title = "Porez";
                 h.app->show_day_tasks(2026, 3, 10, {row});
             }},
            {"calendar_export_dialog", [&] { h.probe().calendar_exchange().show_export_dialog(); }},
            {"test_summary_dialog", [&] { h.app->show_test_summary_dialog(); }},
            {"performance_dialog", [&] { h.app->run_performance_tests(); }},
        };
        int opened = 0;
        for (const auto& d : dialogs) {
            d.open();
            QCoreApplication::processEvents();
            QWidget* dialog = shown_window(h, d.window);
            EXPECT_NE(dialog, nullptr) << d.window;
            if (!dialog) continue;
            hear(dialog, QStringLiteral("%1.%2").arg(QLatin1String(d.window)).arg(opened++), heard);
            dialog->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    remove_qt_translations();
    return heard;
}

bool has_letters(const QString& text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.isLetter(); });
}

// A screen reader names each control in the user's language and says what
// kind it is; an emoji or an icon alone is no name.
TEST(Accessibility, EveryControlOfEveryViewAndDialogHasANameInTheLanguageAndARole) {
    // Reading accessible interfaces works without a screen reader; active,
    // Qt also sends the updates one would hear, and those must not crash.
    QAccessible::setActive(true);
    std::map<std::string, Hearing> heard;
    for (const char* language : {"en", "sr", "de", "es", "zh"}) heard[language] = walk(language);
    QAccessible::setActive(false);

    const Hearing& english = heard.at("en");
    ASSERT_GT(english.size(), 50u);
    for (const auto& [language, hearing] : heard) {
        EXPECT_EQ(hearing.size(), english.size()) << language;
        for (const auto& [where, control] : hearing) {
            const std::string place = language + " " + where.toStdString();
            EXPECT_TRUE(has_letters(control.name))
                << place << " is called '" << control.name.toStdString() << "'";
            EXPECT_NE(control.role, QAccessible::NoRole) << place;
            EXPECT_NE(control.role, QAccessible::Client) << place;
        }
    }
    // Chinese shares no word with English: a name that stays is no text of
    // ours. The catalogue's tabs are the user's categories.
    for (const auto& [where, control] : heard.at("zh")) {
        const auto same = english.find(where);
        if (same == english.end() || where.contains(QLatin1String("catalog_notebook/qt_tabwidget_tabbar")))
            continue;
        EXPECT_NE(control.name, same->second.name)
            << where.toStdString() << " is '" << control.name.toStdString() << "' in both";
    }
}

}  // namespace
}  // namespace lumiro
