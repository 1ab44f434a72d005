/*
 * Builds the settings page that shows the task templates, with one tab per category holding a list
 * and four buttons. The first fill takes its cell texts from the interface language; a refill
 * function per tab goes into refill_templates_, so that the lists can be read again without
 * rebuilding the page. Deletion is carried out here, through the undo history, while the other
 * buttons hand their work on as signals. A failed read during building passes to the caller, but a
 * failed refill is shown in the tab itself.
 */
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTreeView>
#include <QVBoxLayout>

#include "gui/common/error_panel.h"
#include "gui/common/theme.h"
#include "gui/settings/settings_view.h"
#include "gui/tasks/repeat_editor.h"

namespace lumiro {
namespace {

// The texts of the rule and interval cells. A list refilled in place uses
// the fixed forms, whatever the language.
struct CatalogTexts {
    QString not_available;
    QString every_prefix;  // "svaki " / "every ": the word and a blank
};

// The summary column is written in the interface language every time.
void fill_templates(QStandardItemModel* model, const std::vector<TaskTemplate>& templates,
                    const CatalogTexts& texts, const Localization& loc) {
    // Removing rows, unlike clear(), keeps the header labels set when the tab was built.
    model->removeRows(0, model->rowCount());
    for (const TaskTemplate& item : templates) {
        auto* title = new QStandardItem(QString::fromStdString(item.title));
        // The id travels with the first cell, and the buttons read it back from column 0 to learn
        // which template is selected.
        title->setData(QVariant::fromValue<qlonglong>(item.id), Qt::UserRole);
        // An empty rule counts as no rule, so rule_summary is not called for it.
        const bool has_rule = item.recurrence_rule.has_value() && !item.recurrence_rule->empty();
        auto* rule =
            new QStandardItem(has_rule ? QString::fromStdString(*item.recurrence_rule) : texts.not_available);
        // A missing interval and an interval of 0 look the same; 3 gives "every 3" with the
        // English prefix.
        const bool has_interval = item.recurrence_interval.value_or(0) != 0;
        auto* interval =
            new QStandardItem(has_interval ? texts.every_prefix + QString::number(*item.recurrence_interval)
                                           : texts.not_available);
        auto* priority = new QStandardItem(QString::fromStdString(item.priority.value_or("")));
        auto* summary =
            new QStandardItem(has_rule ? rule_summary(*item.recurrence_rule, item.recurrence_interval,
                                                      item.recurrence_detail, loc)
                                       : texts.not_available);
        // The order must match the header labels set in build_catalog_tab. appendRow hands the
        // items over to the model, which deletes them when the rows are removed.
        QList<QStandardItem*> row{title, rule, interval, priority, summary};
        // Items are editable by default, and nothing here would write a changed cell back to the
        // database.
        for (auto* cell : row) cell->setEditable(false);
        model->appendRow(row);
    }
}

}  // namespace

QWidget* SettingsView::build_catalog_tab(QWidget* parent) {
    auto* page = new QWidget(parent);
    page->setObjectName(QStringLiteral("catalog_tab"));
    // The id selector keeps the white background to the page; a plain QWidget selector would
    // colour the child widgets as well.
    page->setStyleSheet(QStringLiteral("QWidget#catalog_tab { background-color: white; }"));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* title = new QLabel(context_.tq("catalog_title"), page);
    title->setFont(theme::arial(14, true));
    layout->addWidget(theme::padded(title, 20, 20, 20, 20));
    auto* description = new QLabel(context_.tq("catalog_description"), page);
    description->setFont(theme::arial(11));
    description->setWordWrap(true);
    description->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(QLatin1String(theme::kQuietText)));
    layout->addWidget(theme::padded(description, 20, 0, 20, 10));

    auto* strip = new QHBoxLayout();
    strip->setContentsMargins(20, 10, 20, 10);
    strip->addStretch(1);
    auto* categories = new QPushButton(context_.tq("btn_edit_categories"), page);
    categories->setObjectName(QStringLiteral("edit_categories_button"));
    categories->setStyleSheet(theme::button_style("#6c757d", 10, true, 15, 5));
    categories->setAutoDefault(false);
    strip->addWidget(categories);
    layout->addLayout(strip);
    connect(categories, &QPushButton::clicked, this, [this] { emit categories_edit_requested(); });

    auto* notebook = new QTabWidget(page);
    notebook->setObjectName(QStringLiteral("catalog_notebook"));
    layout->addWidget(theme::padded(notebook, 20, 10, 20, 10), 1);

    // An interval of 2 first reads "every 2" in English, and "svaki 2" after a refill.
    const CatalogTexts built{context_.tq("label_na"), context_.tq("label_every") + QLatin1Char(' ')};
    const CatalogTexts fixed{QStringLiteral("N/A"), QStringLiteral("svaki ")};

    for (const Category& category : context_.db.get_categories()) {
        auto* tab = new QWidget(notebook);
        // The lists and buttons carry the same object names in each tab, so the id in this name is
        // what tells them apart.
        tab->setObjectName(QStringLiteral("category_tab_%1").arg(category.id));
        auto* tab_layout = new QVBoxLayout(tab);
        tab_layout->setContentsMargins(10, 10, 10, 10);

        auto* list = new QTreeView(tab);
        list->setObjectName(QStringLiteral("template_list"));
        // The category name makes the otherwise alike lists distinct for a screen reader.
        list->setAccessibleName(context_.tq("catalog_title") + QStringLiteral(": ") +
                                QString::fromStdString(category.name));
        theme::style_tree_view(list);
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        // A child of the list, so it lives as long as the list does. The selected function below
        // relies on this: it checks the list and then uses the model without a guard.
        auto* model = new QStandardItemModel(0, 5, list);
        model->setHorizontalHeaderLabels({context_.tq("table_name"), context_.tq("rule_header"),
                                          context_.tq("interval_header"), context_.tq("priority_header"),
                                          context_.tq("repeat_summary_header")});
        list->setModel(model);
        int column = 0;
        // Four widths for five columns: the summary column gets none here.
        for (int width : {250, 100, 80, 100}) list->setColumnWidth(column++, width);
        // The button handlers and the refill outlive the loop, so they take a copy of the id, not
        // a reference to the category.
        const std::int64_t category_id = category.id;
        fill_templates(model, context_.db.get_templates(category_id), built, context_.loc);
        auto* empty_hint = new QLabel(
            context_.tq("catalog_empty_hint", {{"button", context_.loc.t("btn_new_template")}}), tab);
        empty_hint->setObjectName(QStringLiteral("catalog_empty_hint"));
        empty_hint->setWordWrap(true);
        // The hint is judged by the rows just filled in, so this has to come after fill_templates.
        empty_hint->setVisible(model->rowCount() == 0);
        tab_layout->addWidget(empty_hint);
        tab_layout->addWidget(list, 1);
        auto* list_failure = make_error_panel(tab);
        // Same stretch as the list, so that it can fill the list's place when a refill fails.
        tab_layout->addWidget(list_failure, 1);

        auto* buttons = new QHBoxLayout();
        buttons->setSpacing(10);
        const auto button = [&](const char* key, const char* name, const char* colour) {
            auto* result = new QPushButton(context_.tq(key), tab);
            result->setObjectName(QLatin1String(name));
            result->setStyleSheet(theme::button_style(colour, 11, true, 15, 8));
            // Inside a QDialog, an auto-default button could be pressed by Enter while the focus
            // is elsewhere.
            result->setAutoDefault(false);
            buttons->addWidget(result);
            return result;
        };
        auto* create = button("btn_new_template", "new_template_button", theme::kCreate);
        auto* add = button("btn_add_to_obligations", "add_obligation_button", theme::kPrimary);
        auto* edit = button("btn_edit", "edit_template_button", theme::kEdit);
        auto* remove = button("btn_delete", "delete_template_button", theme::kDelete);
        buttons->addStretch(1);
        tab_layout->addLayout(buttons);
        // "&" in a tab caption would mark a shortcut key; doubled it shows as itself.
        notebook->addTab(
            tab, QString::fromStdString(category.name).replace(QLatin1Char('&'), QStringLiteral("&&")));

        // Refills this tab's list in place, with the fixed cell texts. It runs
        // after a change was committed, which stays saved when the list then
        // cannot be read: the list's place says so instead.
        const QPointer<QStandardItemModel> guarded_model(model);
        const QPointer<QTreeView> guarded_list(list);
        const QPointer<ErrorPanel> guarded_failure(list_failure);
        const QPointer<QLabel> guarded_hint(empty_hint);
        // The QPointers turn null when their objects are destroyed, so a call made after the tab
        // is gone returns at the first check.
        const auto refill = [this, guarded_model, guarded_list, guarded_failure, guarded_hint, category_id,
                             fixed] {
            if (!guarded_model) return;
            try {
                // The templates are read before fill_templates starts, so a failed read leaves the
                // old rows in the model untouched.
                fill_templates(guarded_model, context_.db.get_templates(category_id), fixed, context_.loc);
            } catch (const std::exception& failure) {
                if (guarded_failure) show_read_failure(guarded_failure, failure, guarded_list);
                return;
            }
            if (guarded_failure) guarded_failure->give_way_to(guarded_list);
            // Updated after a good read alone: adding the first template hides the hint, and
            // deleting the last one brings it back.
            if (guarded_hint) guarded_hint->setVisible(guarded_model->rowCount() == 0);
        };
        // The selected template's id, after moving the focus to the list.
        const auto selected = [guarded_list, model]() -> std::optional<std::int64_t> {
            if (!guarded_list) return std::nullopt;
            guarded_list->setFocus();
            const QModelIndexList rows = guarded_list->selectionModel()->selectedRows();
            if (rows.isEmpty()) return std::nullopt;
            return model->item(rows.front().row(), 0)->data(Qt::UserRole).toLongLong();
        };

        refill_templates_.push_back(refill);

        connect(create, &QPushButton::clicked, this,
                [this, category_id] { emit new_template_requested(category_id); });
        connect(add, &QPushButton::clicked, this, [this, selected] {
            const auto id = selected();
            if (!id) {
                context_.prompts.warning(context_.tq("msg_warning"), context_.tq("msg_select_template_add"));
                return;
            }
            emit obligation_requested(*id);
        });
        connect(edit, &QPushButton::clicked, this, [this, selected] {
            const auto id = selected();
            if (!id) {
                context_.prompts.warning(context_.tq("msg_warning"), context_.tq("msg_select_template_edit"));
                return;
            }
            emit edit_template_requested(*id);
        });
        connect(remove, &QPushButton::clicked, this, [this, selected] {
            const auto id = selected();
            if (!id) {
                context_.prompts.warning(context_.tq("msg_warning"),
                                         context_.tq("msg_select_template_delete"));
                return;
            }
            // The id was copied before the question opens, so a change of the selection meanwhile
            // does not alter what is deleted.
            if (!context_.prompts.ask_yes_no(context_.tq("msg_confirm"),
                                             context_.tq("msg_confirm_delete_template")))
                return;
            try {
                // The title just names the undo step. It stays empty if no template has the id,
                // and a failed read here ends in the catch below before anything is deleted.
                std::string title;
                for (const TaskTemplate& item : context_.db.get_templates()) {
                    if (item.id == *id) title = item.title;
                }
                context_.history.perform(context_.history.name("undo_template_deleted", title),
                                         [&] { context_.db.delete_template(*id); });
            } catch (const std::exception& failure) {
                context_.prompts.error(context_.tq("msg_error"), context_.tq("msg_error_deleting_template",
                                                                             {{"error", failure.what()}}));
                return;
            }
            // The row is not removed by this handler; bringing the list up to date is left to the
            // refill function.
            context_.prompts.info(context_.tq("msg_success"), context_.tq("msg_template_deleted"));
        });
    }
    return page;
}

}  // namespace lumiro
