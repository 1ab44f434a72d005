/*
 * Builds the settings screen: a header with refresh and wipe buttons over a notebook whose pages
 * come from the tab builder methods. The constructor runs those builders in turn and puts an error
 * panel in the place of one that throws. User actions go three ways: people are written to the
 * store through the undo history, backups and sync go to their controllers, and the rest leaves as
 * signals. In the other direction, the store's change event refills lists through stored
 * callbacks, or asks for a redraw when categories changed.
 */
#include "gui/settings/settings_view.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTabBar>
#include <QTabWidget>
#include <QTimeEdit>
#include <QTreeView>
#include <QVBoxLayout>

#include "core/store/demo_data_generator.h"
#include "gui/backups/backup_actions.h"
#include "gui/common/error_panel.h"
#include "gui/common/form_widgets.h"
#include "gui/common/theme.h"
#include "gui/sync/sync_controller.h"

namespace lumiro {
namespace {

QLabel* label(const QString& text, QWidget* parent, int points, bool bold = false) {
    auto* result = new QLabel(text, parent);
    result->setFont(theme::arial(points, bold));
    return result;
}

QPushButton* action_button(const QString& text, const char* name, const char* colour, QWidget* parent,
                           int points = 11, int pad_x = 15, int pad_y = 8) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    button->setStyleSheet(theme::button_style(colour, points, true, pad_x, pad_y));
    button->setCursor(Qt::PointingHandCursor);
    // With auto-default off, Enter pressed elsewhere in a surrounding QDialog does not click this
    // button.
    button->setAutoDefault(false);
    return button;
}

QWidget* white_page(QWidget* parent, const char* name) {
    auto* page = new QWidget(parent);
    page->setObjectName(QLatin1String(name));
    // The selector names this one widget, so the white background is not inherited by the fields
    // and buttons placed on the page. The object name set above has to match it.
    page->setStyleSheet(QStringLiteral("QWidget#%1 { background-color: white; }").arg(QLatin1String(name)));
    return page;
}

// Refills the people list; each row keeps the person's id.
void fill_people(QStandardItemModel* model, const std::vector<Person>& people) {
    // Removing the rows keeps the header labels and the column count; clear() would drop those as
    // well.
    model->removeRows(0, model->rowCount());
    for (const Person& person : people) {
        auto* name = new QStandardItem(QString::fromStdString(person.name));
        // The id travels unseen in the first column under Qt::UserRole. The delete button reads it
        // back from there, so two people with the same name stay distinct.
        name->setData(QVariant::fromValue<qlonglong>(person.id), Qt::UserRole);
        // An edit in the cell would change the model alone and not the store, so both columns are
        // read-only.
        name->setEditable(false);
        // A person without a note still gets an item, an empty one, so every row has both columns
        // filled.
        auto* note = new QStandardItem(QString::fromStdString(person.note.value_or("")));
        note->setEditable(false);
        model->appendRow({name, note});
    }
}

}  // namespace

SettingsView::SettingsView(const DialogContext& context, std::shared_ptr<AppLogger> logger,
                           BackupActions& backups, SyncController& sync, QWidget* parent)
    : QWidget(parent), context_(context), logger_(std::move(logger)), backups_(backups), sync_(sync) {
    QWidget* view = this;
    setObjectName(QStringLiteral("settings_view"));
    setStyleSheet(QStringLiteral("QWidget#settings_view { background-color: white; }"));
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QWidget(view);
    auto* header_layout = new QHBoxLayout(header);
    header_layout->setContentsMargins(20, 20, 20, 20);
    header_layout->addWidget(label(context_.tq("settings_title"), header, 24, true));
    header_layout->addStretch(1);
    auto* refresh =
        action_button(context_.tq("btn_refresh_all"), "refresh_all_button", theme::kPrimary, header);
    auto* wipe = action_button(context_.tq("btn_delete_all"), "delete_all_button", theme::kDelete, header);
    header_layout->addWidget(refresh);
    header_layout->addSpacing(10);
    header_layout->addWidget(wipe);
    layout->addWidget(header);
    connect(refresh, &QPushButton::clicked, this, [this] {
        if (!context_.prompts.ask_yes_no(context_.tq("msg_confirm"), context_.tq("msg_refresh_data_confirm")))
            return;
        emit redraw_requested();
        context_.prompts.info(context_.tq("msg_success"), context_.tq("msg_refresh_data_success"));
    });
    connect(wipe, &QPushButton::clicked, this, [this] { emit delete_all_requested(); });

    auto* notebook = new QTabWidget(view);
    notebook->setObjectName(QStringLiteral("settings_notebook"));
    notebook->setFont(theme::arial(10));
    // Each tab stands alone: one whose data cannot be read shows why in its
    // own place, and the others, the backups above all, stay usable.
    const auto add_tab = [this, notebook](QWidget* (SettingsView::*build)(QWidget*), const QString& caption) {
        // Built under a parent of its own until it is complete, so a tab that
        // fails half-way leaves nothing of itself over the notebook.
        QWidget holder;
        try {
            // addTab moves the finished page into the notebook, so the holder has nothing left to
            // delete when it goes out of scope. After a throw the holder still owns the half-built
            // page and its destructor removes it.
            notebook->addTab((this->*build)(&holder), caption);
        } catch (const std::exception& failure) {
            auto* panel = make_error_panel(notebook);
            show_read_failure(panel, failure);
            // The panel takes the caption and position the real page would have had. Each call
            // therefore adds one tab whether the build worked or not, and the order of the tabs
            // stays the same.
            notebook->addTab(panel, caption);
        }
    };
    add_tab(&SettingsView::build_people_tab, context_.tq("settings_people"));
    add_tab(&SettingsView::build_backup_tab, context_.tq("settings_backup"));
    add_tab(&SettingsView::build_language_tab, context_.tq("settings_language"));
    add_tab(&SettingsView::build_reminders_tab, context_.tq("settings_reminders"));
    add_tab(&SettingsView::build_sync_tab, context_.tq("settings_sync"));
    // A "&" in a tab caption marks a shortcut key; doubled it shows as itself.
    add_tab(&SettingsView::build_test_tab, QStringLiteral("Test && Demo Data"));
    // Has to follow directly after the tab it names, because count() - 1 means the last one added.
    // Screen readers get this translated text in place of the fixed English caption.
    notebook->tabBar()->setAccessibleTabName(notebook->count() - 1, context_.tq("settings_rules"));
    add_tab(&SettingsView::build_catalog_tab, context_.tq("settings_catalog"));
    notebook->setCurrentIndex(0);
    layout->addWidget(theme::padded(notebook, 20, 10, 20, 10), 1);

    // Lists follow what the store commits, whoever wrote it; a change of the
    // categories changes the catalogue's tabs, so the whole view is drawn anew.
    connect(&context_.db.events(), &StoreEvents::changed, this, [this](DataKinds kinds) {
        // Checked first because a redraw covers the lists too. A change that carries both
        // categories and people leads to one redraw request and no refill.
        if (kinds & DataKind::categories) {
            emit redraw_requested();
            return;
        }
        // refill_people_ is still empty when the people tab failed on its first read, since that
        // read comes before the assignment; the test skips it then.
        if ((kinds & DataKind::people) && refill_people_) refill_people_();
        if (kinds & DataKind::templates) {
            for (const auto& refill : refill_templates_) refill();
        }
    });
}

QWidget* SettingsView::build_people_tab(QWidget* parent) {
    auto* page = white_page(parent, "people_tab");
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(theme::padded(label(context_.tq("people_title"), page, 14, true), 20, 10, 20, 10));

    auto* inputs = new QWidget(page);
    auto* inputs_layout = new QVBoxLayout(inputs);
    inputs_layout->setContentsMargins(20, 10, 20, 10);
    inputs_layout->setSpacing(0);
    // The three arrays run in parallel: index 0 is the name, index 1 the note. The same indexes
    // pick the fields for the add button further down.
    QLineEdit* entries[2] = {};
    const QString captions[2] = {context_.tq("people_name"), context_.tq("people_note")};
    const char* names[2] = {"person_name_entry", "person_note_entry"};
    for (int i = 0; i < 2; ++i) {
        auto* row = new QWidget(inputs);
        auto* row_layout = new QHBoxLayout(row);
        row_layout->setContentsMargins(0, 5, 0, 5);
        row_layout->setSpacing(10);
        row_layout->addWidget(label(captions[i], row, 10, true));
        entries[i] = new QLineEdit(row);
        entries[i]->setObjectName(QLatin1String(names[i]));
        entries[i]->setAccessibleName(form::spoken(captions[i]));
        entries[i]->setFont(theme::arial(11));
        // Wide enough for 40 zeros in the field's own font, so the width follows the font and not
        // a fixed pixel count: a digit 8 pixels wide gives 320.
        entries[i]->setMinimumWidth(QFontMetrics(entries[i]->font()).horizontalAdvance(QLatin1Char('0')) *
                                    40);
        row_layout->addWidget(entries[i], 1);
        inputs_layout->addWidget(row);
    }
    auto* add =
        action_button(context_.tq("btn_add"), "add_person_button", theme::kPrimary, inputs, 11, 20, 8);
    auto* add_row = new QHBoxLayout();
    add_row->setContentsMargins(0, 10, 0, 10);
    add_row->addStretch(1);
    add_row->addWidget(add);
    add_row->addStretch(1);
    inputs_layout->addLayout(add_row);
    layout->addWidget(inputs);

    auto* list = new QTreeView(page);
    list->setObjectName(QStringLiteral("people_list"));
    list->setAccessibleName(context_.tq("people_title"));
    theme::style_tree_view(list);
    // The list is the model's parent, so the model is destroyed along with the page, which is what
    // turns guarded_model null later.
    auto* model = new QStandardItemModel(0, 2, list);
    model->setHorizontalHeaderLabels(
        {context_.tq("people_table_name"), context_.tq("people_responsibility_label")});
    list->setModel(model);
    // The widths come after setModel, because a header without a model has no sections to resize.
    list->setColumnWidth(0, 200);
    list->setColumnWidth(1, 400);
    // Not caught here on purpose of the tab's own error handling: a failing read leaves the
    // builder and add_tab shows the error panel instead of this page.
    fill_people(model, context_.db.get_people());
    layout->addWidget(theme::padded(list, 20, 10, 20, 10), 1);
    // The refill callback belongs to the view and can outlive the page. If the builder throws
    // after this point, the page is destroyed while refill_people_ stays set, and the null check
    // makes later calls do nothing.
    const QPointer<QStandardItemModel> guarded_model(model);
    refill_people_ = [this, guarded_model] {
        if (!guarded_model) return;
        try {
            fill_people(guarded_model, context_.db.get_people());
        } catch (const std::exception& failure) {
            // The refill runs inside a signal handler, and Qt does not support exceptions passing
            // through its signal delivery, so a failure is reported here instead of thrown on.
            context_.show_store_error(failure);
        }
    };

    auto* remove = new QPushButton(context_.tq("btn_delete_person"), page);
    remove->setObjectName(QStringLiteral("delete_person_button"));
    remove->setStyleSheet(
        QStringLiteral("QPushButton { background-color: %1; color: %2; padding: 5px 15px; "
                       "border: none; }")
            .arg(QLatin1String(theme::kDelete), QLatin1String(theme::text_on(theme::kDelete))));
    remove->setAutoDefault(false);
    auto* remove_row = new QHBoxLayout();
    remove_row->setContentsMargins(0, 10, 0, 10);
    remove_row->addStretch(1);
    remove_row->addWidget(remove);
    remove_row->addStretch(1);
    layout->addLayout(remove_row);

    // entries is a local array that ends with this method, so the lambda copies the two pointers
    // out of it and does not refer to the array.
    QLineEdit* name_entry = entries[0];
    QLineEdit* note_entry = entries[1];
    connect(add, &QPushButton::clicked, this, [this, name_entry, note_entry] {
        // Trimming comes before the check, so a name of spaces alone counts as missing. A blank
        // note is likewise stored as no value and not as an empty string; the list shows both as
        // an empty cell.
        const QString name = name_entry->text().trimmed();
        const QString note = note_entry->text().trimmed();
        if (name.isEmpty()) {
            // The note stays as typed; only the name is missing.
            context_.prompts.warning(context_.tq("msg_warning"), context_.tq("msg_person_name_required"));
            name_entry->setFocus();
            return;
        }
        try {
            // The list follows the store's announcement of the new person.
            const std::optional<std::string> stored_note =
                note.isEmpty() ? std::nullopt : std::optional<std::string>(note.toStdString());
            context_.history.perform(context_.history.name("undo_person_added", name.toStdString()),
                                     [&] { context_.db.add_person(name.toStdString(), stored_note); });
            // Cleared only once the write has returned. If it throws, the catch below leaves both
            // fields as typed, so the user can correct them or try again.
            name_entry->clear();
            note_entry->clear();
        } catch (const std::exception& failure) {
            context_.show_store_error(failure);
            return;
        }
        context_.prompts.info(context_.tq("msg_success"), context_.tq("msg_person_added"));
    });
    connect(remove, &QPushButton::clicked, this, [this, list, model] {
        const QModelIndexList rows = list->selectionModel()->selectedRows();
        if (rows.isEmpty()) return;
        // The order of selectedRows is not the order on screen, so the smallest row number is
        // searched for. With rows 4 and 2 selected, row 2 is the one deleted; the others are left
        // alone.
        int top = rows.front().row();
        for (const QModelIndex& index : rows) top = std::min(top, index.row());
        // Id and name are copied out before the deletion, because the store's change event refills
        // the model and removes the item they were read from.
        const auto id = model->item(top, 0)->data(Qt::UserRole).toLongLong();
        const std::string name = model->item(top, 0)->text().toStdString();
        if (!context_.prompts.ask_yes_no(context_.tq("msg_confirm"),
                                         context_.tq("msg_person_delete_confirm")))
            return;
        try {
            context_.history.perform(context_.history.name("undo_person_deleted", name),
                                     [&] { context_.db.delete_person(id); });
        } catch (const std::exception& failure) {
            context_.show_store_error(failure);
            return;
        }
        context_.prompts.info(context_.tq("msg_success"), context_.tq("msg_person_deleted_success"));
    });
    return page;
}

QWidget* SettingsView::build_backup_tab(QWidget* parent) {
    auto* page = white_page(parent, "backup_tab");
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(0);
    layout->addWidget(label(context_.tq("backup_title"), page, 14, true));

    auto* column = new QWidget(page);
    auto* column_layout = new QVBoxLayout(column);
    column_layout->setContentsMargins(20, 20, 20, 20);
    column_layout->setSpacing(10);
    const auto add = [&](const char* key, const char* name, const char* colour) {
        auto* button = action_button(context_.tq(key), name, colour, column, 11, 20, 10);
        // A common minimum keeps the buttons equally wide across most captions: 25 zeros in the
        // bold font plus 40, twice the horizontal padding of 20 passed above. With a digit 9
        // pixels wide that is 265.
        button->setMinimumWidth(
            QFontMetrics(theme::arial(11, true)).horizontalAdvance(QLatin1Char('0')) * 25 + 40);
        column_layout->addWidget(button, 0, Qt::AlignHCenter);
        return button;
    };
    auto* create = add("btn_create_backup", "create_backup_button", theme::kCreate);
    auto* restore = add("btn_restore_backup", "restore_backup_button", "#17a2b8");
    // Thirty horizontal box-drawing characters in a row make the dividing line, so it is text and
    // takes its colour from the label's style.
    auto* separator = new QLabel(QString(30, QChar(0x2500)), column);
    separator->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(QLatin1String(theme::kQuietText)));
    column_layout->addWidget(separator, 0, Qt::AlignHCenter);
    auto* export_db = add("btn_export_db", "export_db_button", theme::kPrimary);
    auto* import_db = add("btn_import_db", "import_db_button", theme::kEdit);
    auto* export_excel = add("btn_export_excel", "export_excel_button", "#98D8C8");
    auto* export_calendar = add("btn_export_calendar", "export_calendar_button", theme::kPrimary);
    auto* import_calendar = add("btn_import_calendar", "import_calendar_button", theme::kEdit);
    layout->addWidget(column);
    layout->addStretch(1);

    // Backups, database transfers and the spreadsheet go straight to backups_, which is held by
    // reference and has to outlive this view. The two calendar buttons just pass their click on as
    // signals.
    connect(create, &QPushButton::clicked, this, [this] { backups_.create_backup(); });
    connect(restore, &QPushButton::clicked, this, [this] { backups_.restore_backup(); });
    connect(import_db, &QPushButton::clicked, this, [this] { backups_.import_database(); });
    connect(export_calendar, &QPushButton::clicked, this, &SettingsView::calendar_export_requested);
    connect(import_calendar, &QPushButton::clicked, this, &SettingsView::calendar_import_requested);
    connect(export_db, &QPushButton::clicked, this, [this] { backups_.export_database(); });
    connect(export_excel, &QPushButton::clicked, this, [this] { backups_.export_spreadsheet(); });
    return page;
}

QWidget* SettingsView::build_language_tab(QWidget* parent) {
    auto* page = white_page(parent, "language_tab");
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(0);
    auto* caption = label(context_.tq("language_selection_label"), page, 11, true);
    layout->addWidget(caption);
    layout->addSpacing(10);
    auto* group = new QButtonGroup(page);
    // Doubles as the button id: it counts in step with kLanguages, so the id of the checked button
    // is the position of its language in that array. Skipping a language in the loop without
    // counting it would make Save pick the wrong one.
    int index = 0;
    for (std::string_view code : Localization::kLanguages) {
        // Each language also in its own words, so a user lost in a foreign one finds theirs.
        const std::string key = "language_" + std::string(code);
        QString text = context_.tq(key);
        // A temporary Localization for the language itself supplies its own name for it. When that
        // equals the text in the current language, as it does for the language in use, the
        // brackets are left out.
        const QString own = QString::fromStdString(Localization(std::string(code)).t(key));
        if (own != text) text += QStringLiteral(" (%1)").arg(own);
        auto* radio = new QRadioButton(text, page);
        // The length is passed along because a string_view need not end in a null character.
        radio->setObjectName(QStringLiteral("language_%1")
                                 .arg(QLatin1String(code.data(), static_cast<qsizetype>(code.size()))));
        radio->setFont(theme::arial(10));
        radio->setChecked(code == context_.loc.language);
        group->addButton(radio, index++);
        layout->addWidget(theme::padded(radio, 20, 2, 0, 2));
    }
    auto* save =
        action_button(context_.tq("btn_save"), "save_language_button", theme::kCreate, page, 10, 15, 5);
    layout->addSpacing(10);
    layout->addWidget(theme::padded(save, 20, 0, 0, 0), 0, Qt::AlignLeft);
    layout->addStretch(1);
    connect(save, &QPushButton::clicked, this, [this, group] {
        // checkedId gives -1 when no button is checked, which happens if the current language
        // matches none of the codes. It must not reach the array index below.
        const int chosen = group->checkedId();
        if (chosen < 0) return;
        const std::string code(Localization::kLanguages[static_cast<std::size_t>(chosen)]);
        // Saving the language already in use emits nothing.
        if (code != context_.loc.language) emit language_chosen(code);
    });
    return page;
}

QWidget* SettingsView::build_reminders_tab(QWidget* parent) {
    auto* page = white_page(parent, "reminders_tab");
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(8);
    layout->addWidget(label(context_.tq("reminders_title"), page, 14, true));
    layout->addSpacing(6);
    const ReminderSettings stored = read_reminder_settings();

    const auto check = [&](const char* key, const char* name, bool on) {
        auto* box = new QCheckBox(context_.tq(key), page);
        box->setObjectName(QLatin1String(name));
        box->setFont(theme::arial(10));
        box->setChecked(on);
        layout->addWidget(box);
        return box;
    };
    // Puts a caption and a field on one indented line, under the checkbox they depend on. The
    // field arrives as a child of the page and is moved into the line's own holder.
    const auto row = [&](const char* key, QWidget* field) {
        auto* holder = new QWidget(page);
        auto* row_layout = new QHBoxLayout(holder);
        row_layout->setContentsMargins(24, 0, 0, 0);
        row_layout->setSpacing(10);
        row_layout->addWidget(label(context_.tq(key), holder, 10));
        field->setParent(holder);
        field->setFont(theme::arial(10));
        row_layout->addWidget(field);
        row_layout->addStretch(1);
        layout->addWidget(holder);
    };
    QCheckBox* enabled = check("reminders_enabled", "reminders_enabled_check", stored.enabled);
    auto* time = new QTimeEdit(page);
    time->setObjectName(QStringLiteral("reminder_time_edit"));
    time->setAccessibleName(form::spoken(context_.tq("reminders_daily_time")));
    time->setDisplayFormat(QStringLiteral("HH:mm"));
    // Display, reading and saving share the HH:mm pattern, so a stored "09:05" is shown and
    // written back unchanged. Text that does not fit gives an invalid QTime, which the field
    // ignores, keeping its default.
    time->setTime(QTime::fromString(QString::fromStdString(stored.daily_time), QStringLiteral("HH:mm")));
    row("reminders_daily_time", time);
    auto* days = new QSpinBox(page);
    days->setObjectName(QStringLiteral("reminder_default_days_spin"));
    days->setAccessibleName(form::spoken(context_.tq("reminders_days_before")));
    // The range has to come before the value: a spin box clamps setValue to the range it has at
    // that moment, 0 to 99 by default.
    days->setRange(0, ReminderSettings::kLongestDays);
    days->setValue(stored.default_days);
    row("reminders_days_before", days);
    auto* note = label(context_.tq("reminders_days_note"), page, 9);
    note->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(QLatin1String(theme::kQuietText)));
    note->setWordWrap(true);
    layout->addWidget(theme::padded(note, 24, 0, 0, 0));
    // The time and the days mean nothing while reminders are off.
    for (QWidget* field : {static_cast<QWidget*>(time), static_cast<QWidget*>(days)}) {
        // toggled fires on a change only, and the checkbox got its stored state before this
        // connection existed, so the first state is set by hand.
        field->setEnabled(stored.enabled);
        connect(enabled, &QCheckBox::toggled, field, &QWidget::setEnabled);
    }
    layout->addSpacing(6);
    QCheckBox* tray = check("reminders_tray", "reminders_tray_check", stored.tray);
    QCheckBox* login = check("reminders_autostart", "reminders_autostart_check", stored.start_at_login);

    auto* save =
        action_button(context_.tq("btn_save"), "save_reminders_button", theme::kCreate, page, 10, 15, 5);
    layout->addSpacing(10);
    layout->addWidget(save, 0, Qt::AlignLeft);
    layout->addStretch(1);
    connect(save, &QPushButton::clicked, this, [=, this] {
        // Starts from a fresh read and not from the copy taken when the tab was built, so settings
        // without a field here, such as tray_asked, keep their latest value.
        ReminderSettings chosen = read_reminder_settings();
        chosen.enabled = enabled->isChecked();
        chosen.daily_time = time->time().toString(QStringLiteral("HH:mm")).toStdString();
        chosen.default_days = days->value();
        chosen.tray = tray->isChecked();
        // Chosen here, the question on the first close has been answered.
        if (chosen.tray != stored.tray) chosen.tray_asked = true;
        chosen.start_at_login = login->isChecked();
        // The tab writes nothing itself; storing and applying the choice is left to whoever
        // handles the signal.
        emit reminder_settings_chosen(chosen);
    });
    return page;
}

QWidget* SettingsView::build_sync_tab(QWidget* parent) {
    auto* page = white_page(parent, "sync_tab");
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(8);
    layout->addWidget(label(context_.tq("sync_title"), page, 14, true));
    auto* intro = label(context_.tq("sync_intro"), page, 10);
    intro->setWordWrap(true);
    intro->setMaximumWidth(700);
    layout->addWidget(intro);
    layout->addSpacing(6);
    const SyncSettings stored = sync_.settings();

    auto* form = new QFormLayout();
    form->setLabelAlignment(Qt::AlignLeft);
    form->setHorizontalSpacing(12);
    // Fields stay at their size hint and do not stretch with the window, so the minimum widths set
    // below decide how wide the entries are.
    form->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    const auto entry = [&](const char* name, const char* spoken, const std::string& text,
                           const char* placeholder) {
        auto* line = new QLineEdit(QString::fromStdString(text), page);
        line->setObjectName(QLatin1String(name));
        // The local variable form does not hide the namespace here: a name in front of :: is
        // looked up among namespaces and types, not variables.
        line->setAccessibleName(form::spoken(context_.tq(spoken)));
        line->setFont(theme::arial(10));
        line->setMinimumWidth(QFontMetrics(line->font()).horizontalAdvance(QLatin1Char('0')) * 50);
        if (placeholder) line->setPlaceholderText(context_.tq(placeholder));
        return line;
    };
    QLineEdit* url = entry("sync_url_entry", "sync_url", stored.server_url, "sync_url_hint");
    QLineEdit* user = entry("sync_user_entry", "sync_user", stored.user, nullptr);
    // Starts empty whatever is stored, so the current password is not shown or counted on screen.
    // An empty field therefore means that nothing was typed.
    QLineEdit* password = entry("sync_password_entry", "sync_password", std::string(), "sync_password_hint");
    password->setEchoMode(QLineEdit::Password);
    auto* collection = new QComboBox(page);
    collection->setObjectName(QStringLiteral("sync_collection_box"));
    collection->setAccessibleName(form::spoken(context_.tq("sync_collection")));
    // Editable, so an address can be typed by hand as well as picked from the results of a search.
    collection->setEditable(true);
    collection->setFont(theme::arial(10));
    collection->setMinimumWidth(url->minimumWidth());
    // The first item added to an empty box becomes the current one, so the stored address shows in
    // the field at once. Without a stored address the field starts blank.
    if (!stored.collection_url.empty()) collection->addItem(QString::fromStdString(stored.collection_url));
    auto* discover = action_button(context_.tq("btn_sync_discover"), "sync_discover_button", theme::kEdit,
                                   page, 10, 10, 4);
    auto* collection_row = new QHBoxLayout();
    collection_row->setSpacing(8);
    collection_row->addWidget(collection, 1);
    collection_row->addWidget(discover);
    auto* interval = new QSpinBox(page);
    interval->setObjectName(QStringLiteral("sync_interval_spin"));
    interval->setAccessibleName(form::spoken(context_.tq("sync_interval")));
    interval->setFont(theme::arial(10));
    interval->setRange(0, SyncSettings::kLongestInterval);
    // The special text is shown in place of the minimum, so an interval of 0 reads as off.
    interval->setSpecialValueText(context_.tq("sync_interval_off"));
    interval->setValue(stored.interval_minutes);
    form->addRow(label(context_.tq("sync_url"), page, 10, true), url);
    form->addRow(label(context_.tq("sync_user"), page, 10, true), user);
    form->addRow(label(context_.tq("sync_password"), page, 10, true), password);
    QLabel* collection_caption = label(context_.tq("sync_collection"), page, 10, true);
    // This row's field is a layout with a box and a button, not a single widget, so the caption is
    // tied to the combo box explicitly.
    collection_caption->setBuddy(collection);
    form->addRow(collection_caption, collection_row);
    auto* interval_row = new QHBoxLayout();
    interval_row->addWidget(interval);
    interval_row->addStretch(1);
    form->addRow(label(context_.tq("sync_interval"), page, 10, true), interval_row);
    auto* send_reminders = new QCheckBox(context_.tq("sync_send_reminders"), page);
    send_reminders->setObjectName(QStringLiteral("sync_reminders_check"));
    send_reminders->setFont(theme::arial(10));
    send_reminders->setChecked(stored.send_reminders);
    form->addRow(QString(), send_reminders);
    layout->addLayout(form);

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(10);
    auto* save = action_button(context_.tq("btn_save"), "sync_save_button", theme::kCreate, page, 10, 15, 5);
    auto* now =
        action_button(context_.tq("btn_sync_now"), "sync_now_button", theme::kPrimary, page, 10, 15, 5);
    buttons->addWidget(save);
    buttons->addWidget(now);
    buttons->addStretch(1);
    layout->addSpacing(10);
    layout->addLayout(buttons);
    auto* found_note = label(QString(), page, 10);
    found_note->setObjectName(QStringLiteral("sync_note"));
    found_note->setWordWrap(true);
    layout->addWidget(found_note);
    layout->addStretch(1);

    const auto chosen = [=, this] {
        // Begins with the current settings, so whatever this tab has no field for is carried over
        // unchanged. The password is not part of the result and travels as a separate argument.
        SyncSettings settings = sync_.settings();
        settings.server_url = url->text().trimmed().toStdString();
        settings.user = user->text().trimmed().toStdString();
        settings.collection_url = collection->currentText().trimmed().toStdString();
        settings.interval_minutes = interval->value();
        settings.send_reminders = send_reminders->isChecked();
        return settings;
    };
    connect(save, &QPushButton::clicked, this, [=, this] {
        sync_.save_settings(chosen(), password->text());
        // Besides taking the password off the screen, an empty field tells the sync button that no
        // typed password is waiting to be saved.
        password->clear();
    });
    // What is typed is what the user means to sync with: it is saved first, as Save would.
    connect(now, &QPushButton::clicked, this, [=, this] {
        const SyncSettings wanted = chosen();
        const SyncSettings& current = sync_.settings();
        // Compares the five values this tab can edit, on either side of a save: first to see
        // whether one is needed, then to see whether it took effect.
        const auto same = [&wanted](const SyncSettings& s) {
            return s.server_url == wanted.server_url && s.user == wanted.user &&
                   s.collection_url == wanted.collection_url &&
                   s.interval_minutes == wanted.interval_minutes && s.send_reminders == wanted.send_reminders;
        };
        // The password is tested apart, since same does not cover it. Suppose the interval was
        // changed from 15 to 30: the settings differ, so they are saved and read again. If they
        // still say 15, the click ends here without a sync; if they say 30, it goes on.
        if (!same(current) || !password->text().isEmpty()) {
            sync_.save_settings(wanted, password->text());
            password->clear();
            // A save that failed has already said why; syncing the old settings would mislead.
            if (!same(sync_.settings())) return;
        }
        sync_.sync_now();
    });
    // The search answers through a callback that may come after the page is gone, so the widgets
    // are held by guarded pointers that turn null with them.
    QPointer<QLabel> note = found_note;
    QPointer<QComboBox> box = collection;
    connect(discover, &QPushButton::clicked, this, [=, this] {
        // Set before the search starts, so that an answer arriving at once replaces this text and
        // is not overwritten by it.
        note->setText(context_.tq("sync_discovering"));
        sync_.discover(
            chosen(), password->text(), [note, box, this](const QString& failure, const auto& found) {
                // Both widgets live inside the view, so finding them alive also means that the
                // captured this is still there for the texts below.
                if (!note || !box) return;
                if (!failure.isEmpty()) {
                    note->setText(context_.tq("sync_discover_failed", {{"reason", failure.toStdString()}}));
                    return;
                }
                if (found.empty()) {
                    note->setText(context_.tq("sync_discover_none"));
                    return;
                }
                // Reached only with at least one result, so a failed or empty search leaves a
                // typed address in place. After clearing, the first address added becomes the
                // current one and replaces whatever was in the field.
                box->clear();
                for (const sync::DavCollection& each : found) {
                    box->addItem(QString::fromStdString(each.url));
                    // count() - 1 is the row just added. The name goes into the tooltip and the
                    // address stays the visible text, because chosen() reads the address back from
                    // that text.
                    box->setItemData(box->count() - 1, QString::fromStdString(each.display_name),
                                     Qt::ToolTipRole);
                }
                note->setText(
                    context_.tq("sync_discover_found", {{"count", static_cast<std::int64_t>(found.size())}}));
            });
    });
    return page;
}

QWidget* SettingsView::build_test_tab(QWidget* parent) {
    auto* page = white_page(parent, "test_tab");
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // A single "&" is enough here: a QLabel without a buddy shows it as typed, unlike the caption
    // of a tab.
    layout->addWidget(theme::padded(
        label(QStringLiteral("Test Summary & Demo Data Generator"), page, 14, true), 20, 20, 20, 20));

    // Lays out one block of heading, optional note and button, and returns block and button as a
    // pair: the caller places the first in the page and connects the second.
    const auto section = [&](const QString& heading, int space_above, const QString& caption,
                             const char* name, const char* colour, const QString& note) {
        auto* block = new QWidget(page);
        auto* block_layout = new QVBoxLayout(block);
        block_layout->setContentsMargins(20, 10, 20, 10);
        block_layout->setSpacing(0);
        block_layout->addSpacing(space_above);
        block_layout->addWidget(label(heading, block, 12, true));
        block_layout->addSpacing(10);
        // An empty note adds neither a label nor the gap that would follow it.
        if (!note.isEmpty()) {
            auto* text = label(note, block, 10);
            text->setStyleSheet(
                QStringLiteral("QLabel { color: %1; }").arg(QLatin1String(theme::kQuietText)));
            text->setWordWrap(true);
            text->setMaximumWidth(600);
            block_layout->addWidget(text);
            block_layout->addSpacing(10);
        }
        auto* button = action_button(caption, name, colour, block, 11, 20, 10);
        block_layout->addSpacing(10);
        block_layout->addWidget(button, 0, Qt::AlignLeft);
        block_layout->addSpacing(10);
        // Height the tab has to spare goes below the button, not around the heading.
        block_layout->addStretch(1);
        return std::make_pair(block, button);
    };
    auto [demo, demo_button] = section(
        QStringLiteral("Demo Data Generator"), 0, QStringLiteral("🎲 Generiši Demo Podatke"),
        "generate_demo_button", theme::kCreate,
        QStringLiteral(
            "Generiše 1,500-3,000 zadataka sa kontrolisanom distribucijom za testiranje KPI tačnosti i "
            "performansi."));
    auto [summary, summary_button] =
        section(QStringLiteral("Test Summary - KPI Provera"), 20, QStringLiteral("📊 Prikaži Test Summary"),
                "test_summary_button", theme::kEdit, QString());
    auto [performance, performance_button] =
        section(QStringLiteral("Performance & Stress Test"), 20, QStringLiteral("⚡ Pokreni Performance Test"),
                "performance_button", "#FF9800", QString());
    // Without a name of its own a button is announced by its caption, which here starts with an
    // emoji and is not translated.
    demo_button->setAccessibleName(context_.tq("a11y_generate_demo"));
    summary_button->setAccessibleName(context_.tq("a11y_show_test_summary"));
    performance_button->setAccessibleName(context_.tq("a11y_run_performance"));
    layout->addWidget(demo);
    // The middle block alone has a stretch factor, so it takes the spare height and the
    // performance block moves to the bottom. The stretch at the end of the block keeps that height
    // below its button.
    layout->addWidget(summary, 1);
    layout->addWidget(performance);
    connect(demo_button, &QPushButton::clicked, this, [this] { emit demo_data_requested(); });
    connect(summary_button, &QPushButton::clicked, this, [this] { emit test_summary_requested(); });
    connect(performance_button, &QPushButton::clicked, this, [this] { emit performance_test_requested(); });
    return page;
}

ErrorPanel* SettingsView::make_error_panel(QWidget* parent) {
    auto* panel =
        new ErrorPanel(context_.tq("msg_view_unreadable"), context_.tq("msg_view_unreadable_hint"), parent);
    // Starts hidden; for a failed tab, add_tab passes it on to show_read_failure straight away.
    panel->hide();
    return panel;
}

void SettingsView::show_read_failure(ErrorPanel* panel, const std::exception& failure, QWidget* part) {
    // Logging is optional, so a view made without a logger still shows the failure on the panel.
    if (logger_) logger_->error(std::string("A view could not read its data: ") + failure.what());
    panel->show_failure(QString::fromUtf8(failure.what()), part);
}

}  // namespace lumiro
