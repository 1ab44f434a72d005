#pragma once

#include <QComboBox>
#include <QLineEdit>
#include <QString>
#include <map>
#include <string_view>

#include "gui/backups/backup_actions.h"
#include "gui/calendar/calendar_view.h"
#include "gui/calendar_files/calendar_exchange.h"
#include "gui/common/undo_history.h"
#include "gui/frame/lumiro_app.h"
#include "gui/frame/search_bar.h"
#include "gui/reminders/reminder_center.h"
#include "gui/sync/password_store.h"
#include "gui/sync/sync_controller.h"
#include "gui/tasks/tasks_view.h"

namespace lumiro {

// The frame's insides as tests and the screenshot tool read them; the
// program itself goes through LumiroApp's public delegates only.
class FrameProbe {
public:
    explicit FrameProbe(LumiroApp& app) : app_(app) {}

    Database& db() const { return *app_.db_; }
    Localization& loc() const { return *app_.loc_; }
    AppLogger& logger() const { return *app_.logger_; }
    UndoHistory& history() const { return *app_.history_; }
    Prompts& prompts() const { return *app_.prompts_; }
    DialogContext dialog_context() const { return app_.dialog_context(); }
    QString tq(std::string_view key, std::initializer_list<NamedValue> values = {}) const {
        return app_.tq(key, values);
    }

    BackupActions& backup_actions() const { return *app_.backup_actions_; }
    CalendarExchange& calendar_exchange() const { return *app_.calendar_exchange_; }
    SyncController& sync() const { return *app_.sync_; }
    PasswordStore& passwords() const { return *app_.passwords_; }
    // None until start_reminders ran.
    ReminderCenter* reminders() const { return app_.reminders_.get(); }
    UndoControls* undo_controls() const { return app_.undo_controls_; }

    View current_view() const { return app_.current_view_; }
    bool ui_initialized() const { return app_.ui_initialized_; }
    const std::map<View, QPushButton*>& nav_buttons() const { return app_.nav_buttons_; }
    QFrame* content_frame() const { return app_.content_frame_; }
    SearchBar* search_bar() const { return app_.search_bar_; }
    QLineEdit* search_entry() const { return app_.search_bar_ ? app_.search_bar_->entry() : nullptr; }
    QComboBox* filter_box() const { return app_.search_bar_ ? app_.search_bar_->filter_box() : nullptr; }
    QPushButton* new_task_button() const { return app_.new_task_button_; }
    // The views while they are shown.
    TasksView* tasks_view() const { return app_.tasks_view_; }
    CalendarView* calendar_view() const { return app_.calendar_view_; }

    // A search is waiting for typing to pause or for its read.
    bool search_pending() const { return app_.search_pending(); }
    // What Ctrl+1 to Ctrl+N and F5 do.
    void switch_view_by_key(View view) const { app_.switch_view_by_key(view); }
    void offer_to_empty_remote() const { app_.offer_to_empty_remote(); }

private:
    LumiroApp& app_;
};

}  // namespace lumiro
