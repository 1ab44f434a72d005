#pragma once

#include <QWidget>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/base/logger.h"
#include "core/settings/settings_file.h"
#include "gui/common/dialog_context.h"

namespace lumiro {

class BackupActions;
class ErrorPanel;
class SyncController;

// The settings: people, backup & exchange, language, reminders, sync, test &
// demo data and the obligations catalogue, one tab each. Each tab stands alone: one whose
// data cannot be read shows why in its own place. It owns its widgets,
// refills its lists when the store commits a change to them, and reports
// what the frame must do with signals.
class SettingsView : public QWidget {
    Q_OBJECT

public:
    SettingsView(const DialogContext& context, std::shared_ptr<AppLogger> logger, BackupActions& backups,
                 SyncController& sync, QWidget* parent);

signals:
    // The whole window should read its data again.
    void redraw_requested();
    void delete_all_requested();
    void calendar_export_requested();
    void calendar_import_requested();
    void language_chosen(const std::string& code);
    // Save was chosen on the reminders tab.
    void reminder_settings_chosen(const lumiro::ReminderSettings& settings);
    void demo_data_requested();
    void test_summary_requested();
    void performance_test_requested();
    void categories_edit_requested();
    void new_template_requested(std::int64_t category_id);
    void edit_template_requested(std::int64_t template_id);
    // Make a dated task of this template.
    void obligation_requested(std::int64_t template_id);

private:
    QWidget* build_people_tab(QWidget* parent);
    QWidget* build_backup_tab(QWidget* parent);
    QWidget* build_language_tab(QWidget* parent);
    QWidget* build_reminders_tab(QWidget* parent);
    QWidget* build_sync_tab(QWidget* parent);
    QWidget* build_test_tab(QWidget* parent);
    QWidget* build_catalog_tab(QWidget* parent);
    ErrorPanel* make_error_panel(QWidget* parent);
    void show_read_failure(ErrorPanel* panel, const std::exception& failure, QWidget* part = nullptr);

    DialogContext context_;
    std::shared_ptr<AppLogger> logger_;
    BackupActions& backups_;
    SyncController& sync_;
    // Refill the people list and each category's template list in place.
    std::function<void()> refill_people_;
    std::vector<std::function<void()>> refill_templates_;
};

}  // namespace lumiro
