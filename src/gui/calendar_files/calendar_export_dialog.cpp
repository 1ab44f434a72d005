/*
 * Lets the user choose what a calendar export contains, writes it through a function supplied by
 * the caller and stores the choices. The dialog starts from a copy of the current settings, and
 * its widgets hold the choices until the export button collects them. Writing comes first, then
 * storing, then the success message, and the signal with the final settings goes out last. If the
 * file prompt is dismissed or the write fails, the dialog stays open with the choices intact.
 */
#include "gui/calendar_files/calendar_export_dialog.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSpinBox>
#include <QVBoxLayout>

#include "core/settings/live_file_path.h"
#include "gui/common/form_widgets.h"
#include "gui/common/theme.h"

namespace lumiro {
namespace {

constexpr int kSide = 20;

}  // namespace

// Copies the settings, so changes in the dialog reach the caller solely through the exported
// signal. The members are set before build(), which reads them for the initial state of the
// widgets.
CalendarExportDialog::CalendarExportDialog(const DialogContext& context, const CalendarSettings& current,
                                           Writer writer, QWidget* parent)
    : QWidget(parent), context_(context), current_(current), writer_(std::move(writer)) {
    form::make_modal_window(this, "calendar_export_dialog", context_.tq("calendar_export_title"), 640, 370);
    build();
}

void CalendarExportDialog::build() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kSide, kSide, kSide, kSide);
    layout->setSpacing(6);

    // Builds a caption and two radio buttons of which one is checked. Each pair needs its own
    // QButtonGroup: radio buttons with the same parent otherwise exclude one another, so choosing
    // the scope would clear the kind.
    const auto pair = [&](const char* caption_key, const char* first_key, const char* first_name,
                          const char* second_key, const char* second_name, bool second_checked) {
        layout->addWidget(form::caption(context_.tq(caption_key), this));
        auto* group = new QButtonGroup(this);
        auto* first = new QRadioButton(context_.tq(first_key), this);
        first->setObjectName(QLatin1String(first_name));
        auto* second = new QRadioButton(context_.tq(second_key), this);
        second->setObjectName(QLatin1String(second_name));
        for (QRadioButton* button : {first, second}) {
            button->setFont(theme::arial(10));
            group->addButton(button);
            layout->addWidget(button);
        }
        (second_checked ? second : first)->setChecked(true);
        layout->addSpacing(8);
        return std::pair{first, second};
    };
    std::tie(events_, todos_) = pair("calendar_kind_label", "calendar_kind_events", "kind_events",
                                     "calendar_kind_todos", "kind_todos", current_.todos);
    std::tie(open_only_, all_tasks_) = pair("calendar_scope_label", "calendar_scope_open", "scope_open",
                                            "calendar_scope_all", "scope_all", current_.all_tasks);

    auto* alarm_row = new QHBoxLayout();
    alarm_row->addWidget(form::caption(context_.tq("calendar_alarm_label"), this, 10, false));
    alarm_days_ = new QSpinBox(this);
    alarm_days_->setObjectName(QStringLiteral("alarm_days"));
    alarm_days_->setAccessibleName(form::spoken(context_.tq("calendar_alarm_label")));
    // The range has to precede the value. A QSpinBox starts out with 0 to 99, so a larger number
    // set first would be cut to 99 even where the range allows it. The range also corrects stored
    // numbers: -3 becomes 0.
    alarm_days_->setRange(0, CalendarSettings::kLongestAlarmDays);
    alarm_days_->setValue(current_.alarm_days);
    alarm_days_->setFont(theme::arial(10));
    alarm_row->addWidget(alarm_days_);
    alarm_row->addStretch(1);
    layout->addLayout(alarm_row);
    layout->addSpacing(8);

    live_ = new QCheckBox(context_.tq("calendar_live_check"), this);
    live_->setObjectName(QStringLiteral("live_file"));
    live_->setFont(theme::arial(10));
    live_->setChecked(current_.live_file);
    layout->addWidget(live_);
    // Names the file only when the live file is on and has a path; in the other cases the general
    // explanation appears. The text is fixed here and does not follow the check box.
    auto* live_note = new QLabel(current_.live_file && !current_.live_file_path.empty()
                                     ? context_.tq("calendar_live_now", {{"file", current_.live_file_path}})
                                     : context_.tq("calendar_live_note"),
                                 this);
    live_note->setObjectName(QStringLiteral("live_note"));
    live_note->setWordWrap(true);
    live_note->setFont(theme::arial(9));
    live_note->setStyleSheet(QStringLiteral("color: #555555;"));
    layout->addWidget(live_note);
    layout->addStretch(1);

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(10);
    auto* save =
        form::action_button(context_.tq("btn_calendar_export"), "export_button", theme::kPrimary, true, this);
    auto* cancel =
        form::action_button(context_.tq("btn_cancel"), "cancel_button", theme::kCancel, false, this);
    buttons->addWidget(save);
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    theme::scroll_form(this, 1);

    connect(save, &QPushButton::clicked, this, &CalendarExportDialog::export_calendar);
    connect(cancel, &QPushButton::clicked, this, &QWidget::close);
    form::tab_chain({events_, todos_, open_only_, all_tasks_, alarm_days_, live_, save, cancel});
    form::tab_stops_at_checked({events_, todos_});
    form::tab_stops_at_checked({open_only_, all_tasks_});
    events_->setFocus();
}

// Starts from current_ so that fields without a widget, live_file_path among them, pass through
// unchanged.
CalendarSettings CalendarExportDialog::chosen() const {
    CalendarSettings settings = current_;
    settings.todos = todos_->isChecked();
    settings.all_tasks = all_tasks_->isChecked();
    settings.alarm_days = alarm_days_->value();
    settings.live_file = live_->isChecked();
    return settings;
}

void CalendarExportDialog::export_calendar() {
    CalendarSettings settings = chosen();
    // Proposes the live file's path if one is stored, even when the box is now unticked, because
    // unticking does not clear the path.
    const QString proposed = settings.live_file_path.empty()
                                 ? QStringLiteral("lumiro.ics")
                                 : QString::fromStdString(settings.live_file_path);
    const auto path = context_.prompts.save_file({context_.tq("calendar_export_title"),
                                                  QString::fromLatin1(kCalendarFileFilter),
                                                  QStringLiteral(".ics"), proposed, QString()});
    if (!path) return;
    const std::string target = path->toStdString();
    std::size_t written = 0;
    try {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // The guard lives inside the try block, so the normal cursor is back before the catch
        // block opens its error message.
        const auto restore_cursor = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
        written = writer_(settings, target);
    } catch (const std::exception& failure) {
        context_.prompts.error(context_.tq("msg_error"),
                               context_.tq("msg_calendar_export_failed", {{"error", failure.what()}}));
        return;
    }
    // The file just written is the one kept up to date, when the user asked for that;
    // stored as the file it is, so neither the working folder nor a link changes it later.
    if (settings.live_file) settings.live_file_path = chosen_live_file_path(target);
    // A failure to store the choices is shown but does not end the export, as the calendar file
    // has been written by then. The settings still go out with the signal below.
    if (const auto failure = write_calendar_settings(settings)) {
        context_.prompts.error(context_.tq("msg_error"),
                               QString::fromStdString(failure_text(*failure, context_.loc)));
    }
    context_.prompts.info(
        context_.tq("msg_success"),
        context_.tq(settings.live_file ? "msg_calendar_exported_live" : "msg_calendar_exported",
                    {{"file", target}, {"count", written}}));
    close();
    // Sends the local settings, which hold the path settled above; current_ still has the values
    // from when the dialog opened.
    emit exported(settings);
}

}  // namespace lumiro
