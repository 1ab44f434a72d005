/*
 * Builds the settings page inside the content frame: a header with refresh and delete-all buttons
 * above a notebook whose tabs each come from a build method returning a finished page. The build
 * methods create widgets and wire clicks to handlers, which validate input, ask or inform through
 * prompts(), and call db, backup_actions or the language switch. The people tab reads the store
 * while it is being built; the backup, language and test tabs leave their db work to later clicks.
 * Handlers reach shared state through `this`, and those that change people refill the list model
 * in place instead of rebuilding the page. Generating demo data ends by showing the current view
 * again.
 */
#include <QApplication>
#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTreeView>
#include <QVBoxLayout>

#include "core/demo_data_generator.h"
#include "gui/backup_actions.h"
#include "gui/error_panel.h"
#include "gui/lumiro_app.h"
#include "gui/theme.h"

namespace lumiro {
namespace {

// Qt separates the entries of a file filter with ";;", so this gives the dialog two choices, with
// .xlsx listed first.
const QString kSpreadsheetFilter = QStringLiteral("Excel files (*.xlsx);;All files (*.*)");

// The parent owns the label, so callers may drop the returned pointer.
QLabel* label(const QString& text, QWidget* parent, int points, bool bold = false) {
    auto* result = new QLabel(text, parent);
    result->setFont(theme::arial(points, bold));
    return result;
}

// Shared look for the page's buttons. The object name gives each one a stable handle for lookup,
// and the padding is overridden where a tab wants larger or smaller buttons.
QPushButton* action_button(const QString& text, const char* name, const char* colour, QWidget* parent,
                           int points = 11, int pad_x = 15, int pad_y = 8) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    button->setStyleSheet(theme::button_style(colour, points, true, pad_x, pad_y));
    button->setCursor(Qt::PointingHandCursor);
    // An auto-default button can be triggered by Enter when it sits in a dialog; switching that
    // off keeps these actions to a deliberate press.
    button->setAutoDefault(false);
    return button;
}

// The rule is tied to the object name: "people_tab" gives `QWidget#people_tab { ... }`. A bare
// background rule would cascade to the child widgets and paint over their own looks. The name must
// therefore be usable as a style sheet id.
QWidget* white_page(QWidget* parent, const char* name) {
    auto* page = new QWidget(parent);
    page->setObjectName(QLatin1String(name));
    page->setStyleSheet(QStringLiteral("QWidget#%1 { background-color: white; }").arg(QLatin1String(name)));
    return page;
}

// Refills the people list; each row keeps the person's id.
void fill_people(QStandardItemModel* model, const std::vector<Person>& people) {
    // Removing the rows keeps the header labels, which clear() would drop along with them.
    model->removeRows(0, model->rowCount());
    for (const Person& person : people) {
        auto* name = new QStandardItem(QString::fromStdString(person.name));
        // The id sits on the item in column 0 under Qt::UserRole, and the delete handler reads it
        // from exactly there. Moving it to another column or role means changing both places.
        name->setData(QVariant::fromValue<qlonglong>(person.id), Qt::UserRole);
        name->setEditable(false);
        // A person without a note gets an empty cell, so the row still has both columns.
        auto* note = new QStandardItem(QString::fromStdString(person.note.value_or("")));
        note->setEditable(false);
        // The model takes ownership of both items; they go when their row is removed.
        model->appendRow({name, note});
    }
}

}  // namespace

// Does nothing while there is no content frame. Otherwise it clears the content and builds the
// whole page anew, so calling it again also reads the data again. The content frame must already
// have a layout, since the page is added to it without a check.
void LumiroApp::show_settings() {
    if (!content_frame) return;
    clear_content();
    auto* view = white_page(content_frame, "settings_view");
    content_frame->layout()->addWidget(view);
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QWidget(view);
    auto* header_layout = new QHBoxLayout(header);
    header_layout->setContentsMargins(20, 20, 20, 20);
    header_layout->addWidget(label(tq("settings_title"), header, 24, true));
    header_layout->addStretch(1);
    auto* refresh = action_button(tq("btn_refresh_all"), "refresh_all_button", theme::kPrimary, header);
    auto* wipe = action_button(tq("btn_delete_all"), "delete_all_button", theme::kDelete, header);
    header_layout->addWidget(refresh);
    header_layout->addSpacing(10);
    header_layout->addWidget(wipe);
    layout->addWidget(header);
    // A refusal leaves the view untouched. The handler captures just `this` and no widget of the
    // page, because showing the view again may replace the page it was clicked on.
    connect(refresh, &QPushButton::clicked, this, [this] {
        if (!prompts().ask_yes_no(tq("msg_confirm"), tq("msg_refresh_data_confirm"))) return;
        show_view(current_view);
        prompts().info(tq("msg_success"), tq("msg_refresh_data_success"));
    });
    connect(wipe, &QPushButton::clicked, this, [this] { delete_all_data(); });

    auto* notebook = new QTabWidget(view);
    notebook->setObjectName(QStringLiteral("settings_notebook"));
    notebook->setFont(theme::arial(10));
    // Each tab stands alone: one whose data cannot be read shows why in its
    // own place, and the others, the backups above all, stay usable.
    const auto add_tab = [this, notebook](QWidget* (LumiroApp::*build)(QWidget*), const QString& caption) {
        // Built under a parent of its own until it is complete, so a tab that
        // fails half-way leaves nothing of itself over the notebook.
        QWidget holder;
        // Failures derived from std::exception are caught per tab, so the remaining add_tab calls
        // still run and the tab order stays the same.
        try {
            // addTab moves the finished page from the holder to the notebook. That is what saves
            // it from being deleted when the holder goes out of scope at the end of this call.
            notebook->addTab((this->*build)(&holder), caption);
        } catch (const std::exception& failure) {
            // The panel's parent is the notebook, not the holder, which is about to be destroyed
            // together with the half-built page.
            auto* panel = make_error_panel(notebook);
            show_read_failure(panel, failure);
            notebook->addTab(panel, caption);
        }
    };
    add_tab(&LumiroApp::build_people_tab, QStringLiteral("Korisnici / Odgovorni"));
    add_tab(&LumiroApp::build_backup_tab, tq("settings_backup"));
    add_tab(&LumiroApp::build_language_tab, tq("settings_language"));
    // A "&" in a tab caption marks a shortcut key; doubled it shows as itself.
    add_tab(&LumiroApp::build_test_tab, QStringLiteral("Test && Demo Data"));
    add_tab(&LumiroApp::build_catalog_tab, tq("settings_catalog"));
    // Index 0 is the people tab, as tabs are numbered in the order of the add_tab calls above.
    notebook->setCurrentIndex(0);
    // The stretch of 1 gives the notebook the height the header leaves over.
    layout->addWidget(theme::padded(notebook, 20, 10, 20, 10), 1);
}

// Lays out the two entries, the add button, the list and the delete button, then wires both
// buttons to the same model. An exception while reading the people passes out of here to the
// caller, which shows an error panel in this tab's place.
QWidget* LumiroApp::build_people_tab(QWidget* parent) {
    auto* page = white_page(parent, "people_tab");
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(theme::padded(label(tq("people_title"), page, 14, true), 20, 10, 20, 10));

    auto* inputs = new QWidget(page);
    auto* inputs_layout = new QVBoxLayout(inputs);
    inputs_layout->setContentsMargins(20, 10, 20, 10);
    inputs_layout->setSpacing(0);
    // The three arrays run in parallel: index 0 is the name, index 1 the note. The handler setup
    // further down relies on that order.
    QLineEdit* entries[2] = {};
    const QString captions[2] = {tq("people_name"), QStringLiteral("Opis (odgovornost):")};
    const char* names[2] = {"person_name_entry", "person_note_entry"};
    for (int i = 0; i < 2; ++i) {
        auto* row = new QWidget(inputs);
        auto* row_layout = new QHBoxLayout(row);
        row_layout->setContentsMargins(0, 5, 0, 5);
        row_layout->setSpacing(10);
        row_layout->addWidget(label(captions[i], row, 10, true));
        entries[i] = new QLineEdit(row);
        entries[i]->setObjectName(QLatin1String(names[i]));
        entries[i]->setFont(theme::arial(11));
        // Room for about 40 digits in the entry's own font, so the width follows the font: with a
        // digit 8 pixels wide the minimum is 320. The font has to be set first for the measure to
        // be right.
        entries[i]->setMinimumWidth(QFontMetrics(entries[i]->font()).horizontalAdvance(QLatin1Char('0')) *
                                    40);
        row_layout->addWidget(entries[i], 1);
        inputs_layout->addWidget(row);
    }
    auto* add = action_button(tq("btn_add"), "add_person_button", theme::kPrimary, inputs, 11, 20, 8);
    auto* add_row = new QHBoxLayout();
    add_row->setContentsMargins(0, 10, 0, 10);
    add_row->addStretch(1);
    add_row->addWidget(add);
    add_row->addStretch(1);
    inputs_layout->addLayout(add_row);
    layout->addWidget(inputs);

    auto* list = new QTreeView(page);
    list->setObjectName(QStringLiteral("people_list"));
    theme::style_tree_view(list);
    // The model is a child of the list, so it lives as long as the view that shows it. setModel
    // alone would not take ownership.
    auto* model = new QStandardItemModel(0, 2, list);
    model->setHorizontalHeaderLabels({tq("people_table_name"), tq("people_responsibility_label")});
    list->setModel(model);
    list->setColumnWidth(0, 200);
    list->setColumnWidth(1, 400);
    fill_people(model, db->get_people());
    layout->addWidget(theme::padded(list, 20, 10, 20, 10), 1);

    auto* remove = new QPushButton(tq("btn_delete_person"), page);
    remove->setObjectName(QStringLiteral("delete_person_button"));
    remove->setStyleSheet(
        QStringLiteral("QPushButton { background-color: %1; color: white; padding: 5px 15px; "
                       "border: none; }")
            .arg(QLatin1String(theme::kDelete)));
    remove->setAutoDefault(false);
    auto* remove_row = new QHBoxLayout();
    remove_row->setContentsMargins(0, 10, 0, 10);
    remove_row->addStretch(1);
    remove_row->addWidget(remove);
    remove_row->addStretch(1);
    layout->addLayout(remove_row);

    // The array is gone by the time a click arrives, so the handler captures the pointers
    // themselves. The entries belong to the same page as the button, so they last as long as it
    // can be clicked.
    QLineEdit* name_entry = entries[0];
    QLineEdit* note_entry = entries[1];
    connect(add, &QPushButton::clicked, this, [this, name_entry, note_entry, model] {
        const QString name = name_entry->text().trimmed();
        const QString note = note_entry->text().trimmed();
        // Trimming comes first, so a name of nothing but spaces counts as empty and is ignored
        // without a message, while " Ana " is stored as "Ana".
        if (name.isEmpty()) return;
        try {
            // An empty note is passed as no value rather than as an empty string.
            db->add_person(name.toStdString(),
                           note.isEmpty() ? std::nullopt : std::optional<std::string>(note.toStdString()));
            // The list is read before anything on screen changes, so a failure leaves both as they were.
            const auto people = db->get_people();
            name_entry->clear();
            note_entry->clear();
            fill_people(model, people);
        } catch (const std::exception& failure) {
            show_store_error(failure);
            return;
        }
        // Reached after both the store and the list have been updated; the catch branch returns
        // before it.
        prompts().info(tq("msg_success"), tq("msg_person_added"));
    });
    connect(remove, &QPushButton::clicked, this, [this, list, model] {
        const QModelIndexList rows = list->selectionModel()->selectedRows();
        if (rows.isEmpty()) return;
        int top = rows.front().row();
        // The order of selected rows is not guaranteed to be top to bottom, so the smallest row
        // number is searched for. With rows 4 and 2 selected, top ends as 2, and that one person
        // is deleted.
        for (const QModelIndex& index : rows) top = std::min(top, index.row());
        // The id is taken before the question is shown, so the row number is no longer needed once
        // the user has answered.
        const auto id = model->item(top, 0)->data(Qt::UserRole).toLongLong();
        if (!prompts().ask_yes_no(tq("msg_confirm"), tq("msg_person_delete_confirm"))) return;
        try {
            db->delete_person(id);
            // The argument is evaluated before fill_people starts, so if the read throws, the rows
            // on screen are still the old ones.
            fill_people(model, db->get_people());
        } catch (const std::exception& failure) {
            show_store_error(failure);
            return;
        }
        prompts().info(tq("msg_success"), tq("msg_person_deleted_success"));
    });
    return page;
}

// Creating, restoring and importing are handed to backup_actions. The two exports are handled
// here: each asks for a path, writes, and reports the result.
QWidget* LumiroApp::build_backup_tab(QWidget* parent) {
    auto* page = white_page(parent, "backup_tab");
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(0);
    layout->addWidget(label(tq("backup_title"), page, 14, true));

    auto* column = new QWidget(page);
    auto* column_layout = new QVBoxLayout(column);
    column_layout->setContentsMargins(20, 20, 20, 20);
    column_layout->setSpacing(10);
    // Captures the locals by reference, which is fine because it is called only while this method
    // runs; it must not be stored in a click handler.
    const auto add = [&](const char* key, const char* name, const char* colour) {
        auto* button = action_button(tq(key), name, colour, column, 11, 20, 10);
        // A common minimum width lines the buttons up whatever their captions: 25 digits of the
        // button font plus 40, twice the side padding of 20 passed above. With a digit 9 pixels
        // wide that is 265. A longer caption can still make a button wider.
        button->setMinimumWidth(
            QFontMetrics(theme::arial(11, true)).horizontalAdvance(QLatin1Char('0')) * 25 + 40);
        column_layout->addWidget(button, 0, Qt::AlignHCenter);
        return button;
    };
    auto* create = add("btn_create_backup", "create_backup_button", theme::kCreate);
    auto* restore = add("btn_restore_backup", "restore_backup_button", "#17a2b8");
    // The separator is text: 30 horizontal box-drawing characters in a grey label.
    auto* separator = new QLabel(QString(30, QChar(0x2500)), column);
    separator->setStyleSheet(QStringLiteral("QLabel { color: grey; }"));
    column_layout->addWidget(separator, 0, Qt::AlignHCenter);
    auto* export_db = add("btn_export_db", "export_db_button", theme::kPrimary);
    auto* import_db = add("btn_import_db", "import_db_button", theme::kEdit);
    auto* export_excel = add("btn_export_excel", "export_excel_button", "#98D8C8");
    layout->addWidget(column);
    layout->addStretch(1);

    connect(create, &QPushButton::clicked, this, [this] { backup_actions->create_backup(); });
    connect(restore, &QPushButton::clicked, this, [this] { backup_actions->restore_backup(); });
    connect(import_db, &QPushButton::clicked, this, [this] { backup_actions->import_database(); });
    connect(export_db, &QPushButton::clicked, this, [this] {
        const auto path = prompts().save_file(
            {tq("btn_export_db"), kDatabaseFileFilter, QStringLiteral(".db"), QString(), QString()});
        // No path means nothing was chosen, so the handler ends without a message.
        if (!path) return;
        try {
            db->export_database(path->toStdString());
        } catch (const std::exception& failure) {
            prompts().error(tq("msg_error"), tq("msg_db_export_error", {{"error", failure.what()}}));
            return;
        }
        prompts().info(tq("msg_success"), tq("msg_db_exported_success", {{"path", path->toStdString()}}));
    });
    connect(export_excel, &QPushButton::clicked, this, [this] {
        const auto path = prompts().save_file(
            {tq("btn_export_excel"), kSpreadsheetFilter, QStringLiteral(".xlsx"), QString(), QString()});
        if (!path) return;
        // Declared outside the try block because the count decides, after a successful call, which
        // message is shown.
        std::size_t written = 0;
        try {
            written = db->export_to_excel(path->toStdString());
        } catch (const SpreadsheetUnavailableError&) {
            // Handlers are tried in order, so this specific one has to stay ahead of the
            // std::exception one to give its own message.
            prompts().error(tq("msg_error"), tq("msg_excel_support_required"));
            return;
        } catch (const std::exception& failure) {
            prompts().error(tq("msg_error"), tq("msg_excel_export_error", {{"error", failure.what()}}));
            return;
        }
        // Claiming a file that was never written would send the user looking for it.
        if (written == 0) {
            prompts().info(tq("msg_success"), tq("msg_excel_no_tasks"));
            return;
        }
        prompts().info(tq("msg_success"), tq("msg_excel_exported_success", {{"path", path->toStdString()}}));
    });
    return page;
}

// Makes one radio button per entry of Localization::kLanguages and uses the position in that array
// as the button's id. The choice takes effect on save, not when a radio button is clicked.
QWidget* LumiroApp::build_language_tab(QWidget* parent) {
    auto* page = white_page(parent, "language_tab");
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(0);
    auto* caption = label(tq("language_selection_label"), page, 11, true);
    layout->addWidget(caption);
    layout->addSpacing(10);
    // The group keeps the choice exclusive even when the radio buttons end up under different
    // parent widgets, where Qt's own exclusion among siblings would not apply.
    auto* group = new QButtonGroup(page);
    int index = 0;
    for (std::string_view code : Localization::kLanguages) {
        auto* radio = new QRadioButton(tq("language_" + std::string(code)), page);
        // A string_view need not end in a null character, so the length is passed along with the
        // pointer.
        radio->setObjectName(QStringLiteral("language_%1").arg(QLatin1String(code.data(), code.size())));
        radio->setFont(theme::arial(10));
        // If the current language matches no entry, no button starts out checked, and save then
        // does nothing until one is picked.
        radio->setChecked(code == loc->language);
        // Ids count up from 0, so the third language gets id 2 and the save handler reads it back
        // as kLanguages[2]. Skipping an entry in this loop without advancing the index would shift
        // the later ones.
        group->addButton(radio, index++);
        layout->addWidget(theme::padded(radio, 20, 2, 0, 2));
    }
    auto* save = action_button(tq("btn_save"), "save_language_button", theme::kCreate, page, 10, 15, 5);
    layout->addSpacing(10);
    layout->addWidget(theme::padded(save, 20, 0, 0, 0), 0, Qt::AlignLeft);
    layout->addStretch(1);
    connect(save, &QPushButton::clicked, this, [this, group] {
        const int chosen = group->checkedId();
        // checkedId() returns -1 when no button is checked; this test also keeps the index below
        // from becoming negative.
        if (chosen < 0) return;
        const std::string code(Localization::kLanguages[static_cast<std::size_t>(chosen)]);
        // Saving the language already in use changes nothing.
        if (code != loc->language) change_language(code);
    });
    return page;
}

// Builds three blocks from one lambda and connects their buttons to methods of this class. The
// captions are fixed text, so they do not change with the chosen language.
QWidget* LumiroApp::build_test_tab(QWidget* parent) {
    auto* page = white_page(parent, "test_tab");
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // A single "&" is enough here: a label without a buddy widget shows it as it is, unlike a tab
    // caption.
    layout->addWidget(theme::padded(
        label(QStringLiteral("Test Summary & Demo Data Generator"), page, 14, true), 20, 20, 20, 20));

    // Returns both the block and its button: the caller places the block in the page layout and
    // connects the button. The block is a child of the page from the start.
    const auto section = [&](const QString& heading, int space_above, const QString& caption,
                             const char* name, const char* colour, const QString& note) {
        auto* block = new QWidget(page);
        auto* block_layout = new QVBoxLayout(block);
        block_layout->setContentsMargins(20, 10, 20, 10);
        block_layout->setSpacing(0);
        block_layout->addSpacing(space_above);
        block_layout->addWidget(label(heading, block, 12, true));
        block_layout->addSpacing(10);
        // An empty note adds neither a label nor its gap, so the blocks without one stay compact.
        if (!note.isEmpty()) {
            auto* text = label(note, block, 10);
            text->setStyleSheet(QStringLiteral("QLabel { color: grey; }"));
            text->setWordWrap(true);
            // Wrapping needs a bound: without this limit the note would stretch into long lines on
            // a wide window.
            text->setMaximumWidth(600);
            block_layout->addWidget(text);
            block_layout->addSpacing(10);
        }
        auto* button = action_button(caption, name, colour, block, 11, 20, 10);
        block_layout->addSpacing(10);
        block_layout->addWidget(button, 0, Qt::AlignLeft);
        block_layout->addSpacing(10);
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
    layout->addWidget(demo);
    // This block alone has a stretch factor, so it takes the spare height and the performance
    // block sits at the bottom of the tab.
    layout->addWidget(summary, 1);
    layout->addWidget(performance);
    connect(demo_button, &QPushButton::clicked, this, [this] { generate_demo_data(); });
    connect(summary_button, &QPushButton::clicked, this, [this] { show_test_summary_dialog(); });
    connect(performance_button, &QPushButton::clicked, this, [this] { run_performance_tests(); });
    return page;
}

// Adds demo rows to the database in use after a confirmation, reports the counts, then shows the
// current view again. A standard exception ends in an error message instead of leaving the click
// handler.
void LumiroApp::generate_demo_data() {
    if (!prompts().ask_yes_no(QStringLiteral("Potvrda"),
                              QStringLiteral("Ovo će dodati demo podatke u bazu. Nastaviti?"))) {
        return;
    }
    try {
        // Declared outside the inner block so the counts outlast it. The block ends before the
        // message box opens, which brings the normal pointer back in time for it.
        std::map<std::string, std::int64_t> counts;
        {
            // Thousands of rows take a moment; the pointer says so meanwhile.
            QApplication::setOverrideCursor(Qt::WaitCursor);
            // Override cursors stack in Qt, so each one set needs one restore. The guard does that
            // on an exception too, and it runs before the catch branch shows its message.
            const auto restore_cursor = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
            // The generator is built from the database path, not from the db object.
            DemoDataGenerator generator(db->db_path);
            counts = generator.generate_all();
        }
        // Indexing the map gives 0 for a key the generator did not report, so the message always
        // has a number. It also inserts that key, which is why counts cannot be const.
        const auto count = [&](const char* key) { return QString::number(counts[key]); };
        prompts().info(QStringLiteral("Uspeh"), QStringLiteral("Demo podaci generisani:\n") +
                                                    QStringLiteral("  People: ") + count("people") +
                                                    QStringLiteral("\n  Categories: ") + count("categories") +
                                                    QStringLiteral("\n  Templates: ") + count("templates") +
                                                    QStringLiteral("\n  Tasks: ") + count("tasks") +
                                                    QStringLiteral("\n\nOsvežite prikaz da vidite podatke."));
        // Runs once the message has been closed, and stays on the view that was open.
        show_view(current_view);
    } catch (const std::exception& failure) {
        prompts().error(QStringLiteral("Greška"), QStringLiteral("Greška pri generisanju demo podataka:\n") +
                                                      QString::fromUtf8(failure.what()));
    }
}

}  // namespace lumiro
