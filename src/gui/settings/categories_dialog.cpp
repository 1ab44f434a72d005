/*
 * Runs the window where categories are renamed, added and deleted. The constructor builds the
 * widgets and then loads the categories, so that row n of the list stands for element n of
 * categories_; selected turns the chosen row back into a category by that rule. Selecting a row
 * copies its name into the text field, from which rename and add take the new name. The handlers
 * read the store again before they write, and write through the undo history. A finished rename or
 * delete closes the window, while an add reloads the list and stays open.
 */
#include "gui/settings/categories_dialog.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>
#include <climits>
#include <exception>
#include <string>
#include <utility>

#include "gui/common/form_widgets.h"
#include "gui/common/theme.h"

namespace lumiro {
namespace {

constexpr int kSide = 20;

// Full Unicode lower-casing on both sides, so that "Š" and "š" are one name.
bool same_name(const QString& candidate, const std::string& stored) {
    // Blanks are not trimmed here; the callers trim the typed name first.
    return candidate.toLower() == QString::fromStdString(stored).toLower();
}

}  // namespace

CategoriesDialog::CategoriesDialog(const DialogContext& context, std::vector<Category> categories,
                                   QWidget* parent)
    : QWidget(parent), context_(context) {
    form::make_modal_window(this, "categories_dialog", context_.tq("btn_edit_categories"), 600, 500);
    // load fills list_, so build has to create it first.
    build();
    load(std::move(categories));
}

void CategoriesDialog::build() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* heading = new QLabel(context_.tq("btn_edit_categories"), this);
    heading->setObjectName(QStringLiteral("categories_heading"));
    heading->setFont(theme::arial(16, true));
    layout->addSpacing(15);
    layout->addWidget(heading, 0, Qt::AlignHCenter);
    layout->addSpacing(15);

    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("category_list"));
    list_->setAccessibleName(context_.tq("a11y_categories"));
    list_->setFont(theme::arial(11));
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Names change through the text field and its buttons, not by typing in the row.
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // An item view receives its mouse events on the viewport, so a filter on the list itself would
    // miss them.
    list_->viewport()->installEventFilter(this);
    auto* list_row = new QHBoxLayout();
    list_row->setContentsMargins(kSide, 10, kSide, 10);
    list_row->addWidget(list_);
    layout->addLayout(list_row, 1);

    auto* strip = new QFrame(this);
    strip->setObjectName(QStringLiteral("name_strip"));
    strip->setStyleSheet(QStringLiteral("QFrame#name_strip { background-color: white; }"));
    auto* strip_layout = new QHBoxLayout(strip);
    strip_layout->setContentsMargins(5, 0, 5, 0);
    strip_layout->setSpacing(10);
    strip_layout->addWidget(form::caption(context_.tq("category_new_name_label"), strip));
    name_entry_ = form::entry(strip, "name_entry", 30, 11);
    name_entry_->setAccessibleName(form::spoken(context_.tq("category_new_name_label")));
    strip_layout->addWidget(name_entry_);
    strip_layout->addStretch(1);
    auto* strip_row = new QHBoxLayout();
    strip_row->setContentsMargins(kSide, 10, kSide, 10);
    strip_row->addWidget(strip);
    layout->addLayout(strip_row);

    auto* buttons = new QHBoxLayout();
    buttons->setContentsMargins(0, 15, 0, 15);
    buttons->setSpacing(10);
    buttons->addStretch(1);
    auto* save_button =
        form::action_button(context_.tq("btn_save"), "save_button", theme::kPrimary, true, this);
    auto* add_button =
        form::action_button(context_.tq("btn_add_category"), "add_button", theme::kCreate, true, this);
    auto* delete_button =
        form::action_button(context_.tq("btn_delete_category"), "delete_button", theme::kDelete, true, this);
    auto* cancel_button =
        form::action_button(context_.tq("btn_cancel"), "cancel_button", theme::kCancel, false, this);
    for (QPushButton* button : {save_button, add_button, delete_button, cancel_button})
        buttons->addWidget(button);
    buttons->addStretch(1);
    layout->addLayout(buttons);

    connect(list_, &QListWidget::itemSelectionChanged, this, [this] {
        // When the selection is emptied, as load does by clearing the list, the field keeps its
        // text.
        if (const auto category = selected()) name_entry_->setText(QString::fromStdString(category->name));
    });
    connect(save_button, &QPushButton::clicked, this, [this] { save_category(); });
    connect(add_button, &QPushButton::clicked, this, [this] { add_category(); });
    connect(delete_button, &QPushButton::clicked, this, [this] { delete_category(); });
    // Changes are written when their button is pressed, so closing does not take back a category
    // already added.
    connect(cancel_button, &QPushButton::clicked, this, [this] { close(); });
    form::tab_chain({list_, name_entry_, save_button, add_button, delete_button, cancel_button});
}

void CategoriesDialog::load(std::vector<Category> categories) {
    // Rows are added in the order of the vector. Sorting the list or inserting a row elsewhere
    // would make selected return the wrong category.
    categories_ = std::move(categories);
    list_->clear();
    for (const Category& category : categories_) list_->addItem(QString::fromStdString(category.name));
}

void CategoriesDialog::select_row(int row) {
    QListWidgetItem* item = list_->item(row);
    if (!item) return;
    list_->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
    list_->scrollToItem(item);
    // Also when the row was selected already, so the field shows its name again.
    name_entry_->setText(item->text());
}

std::optional<Category> CategoriesDialog::selected() const {
    const QList<QListWidgetItem*> items = list_->selectedItems();
    if (items.isEmpty()) return std::nullopt;
    const int row = list_->row(items.front());
    if (row < 0 || row >= static_cast<int>(categories_.size())) return std::nullopt;
    // A copy, which stays valid when load replaces categories_.
    return categories_[static_cast<std::size_t>(row)];
}

// Measures the vertical distance from y to each row, 0 inside it. With rows at 0 to 19 and 20 to
// 39, y = 100 is 81 away from row 0 and 61 from row 1, so the answer is 1. Equal distances keep
// the earlier row, since the comparison is strict; an empty list gives -1.
int CategoriesDialog::nearest_row(int y) const {
    int nearest = -1;
    int nearest_distance = INT_MAX;
    for (int row = 0; row < list_->count(); ++row) {
        const QRect rect = list_->visualItemRect(list_->item(row));
        const int distance = y < rect.top() ? rect.top() - y : (y > rect.bottom() ? y - rect.bottom() : 0);
        if (distance < nearest_distance) {
            nearest = row;
            nearest_distance = distance;
        }
    }
    return nearest;
}

bool CategoriesDialog::eventFilter(QObject* watched, QEvent* event) {
    // The list's own handling would leave the selection alone on a press
    // below the rows; every press selects the nearest row instead.
    if (list_ && watched == list_->viewport() &&
        (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)) {
        // The event position and visualItemRect both use viewport coordinates, so scrolling needs
        // no correction. Which mouse button was pressed is not checked.
        const int row = nearest_row(static_cast<QMouseEvent*>(event)->position().toPoint().y());
        if (row >= 0) {
            list_->setFocus(Qt::MouseFocusReason);
            select_row(row);
        }
        // The press is swallowed even for an empty list, so that the list's own selection code
        // does not run after this.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Nothing is changed until the update itself, so the early returns leave the window open with the
// typed name still in the field.
void CategoriesDialog::save_category() {
    const std::optional<Category> shown = selected();
    if (!shown) {
        context_.prompts.warning(context_.tq("msg_warning"), context_.tq("msg_select_category_edit"));
        return;
    }
    const QString new_name = name_entry_->text().trimmed();
    if (new_name.isEmpty()) {
        context_.prompts.error(context_.tq("msg_error"), context_.tq("msg_category_name_required"));
        return;
    }
    std::vector<Category> stored;
    try {
        stored = context_.db.get_categories();
    } catch (const std::exception& failure) {
        context_.show_store_error(failure);
        return;
    }
    // The store decides, not the list: another window may have changed it.
    Category current = *shown;
    for (const Category& category : stored) {
        // The category's own entry is left out of the duplicate check, so "posao" can become
        // "Posao"; a name that another category has, in whatever case, is refused.
        if (category.id == shown->id) {
            current = category;
        } else if (same_name(new_name, category.name)) {
            context_.prompts.error(context_.tq("msg_error"), context_.tq("msg_category_name_exists",
                                                                         {{"name", new_name.toStdString()}}));
            return;
        }
    }
    const std::string name = new_name.toStdString();
    // An exact comparison, unlike same_name, so a change of case counts as a change and is
    // written.
    if (current.name == name) {
        context_.prompts.info(context_.tq("msg_success"), context_.tq("msg_category_not_changed"));
        return;
    }
    try {
        // The colour comes from the stored entry, so that renaming does not bring back an older
        // colour held by this window.
        context_.history.perform(context_.history.name("undo_category_renamed", name),
                                 [&] { context_.db.update_category(current.id, name, current.color); });
    } catch (const std::exception& failure) {
        context_.show_store_error(failure);
        return;
    }
    context_.prompts.info(context_.tq("msg_success"), context_.tq("msg_category_updated"));
    finish();
}

void CategoriesDialog::add_category() {
    const QString new_name = name_entry_->text().trimmed();
    if (new_name.isEmpty()) {
        context_.prompts.error(context_.tq("msg_error"), context_.tq("msg_category_name_required"));
        return;
    }
    const auto adding_failed = [this](const std::exception& failure) {
        context_.prompts.error(context_.tq("msg_error"),
                               context_.tq("msg_error_adding_category", {{"error", failure.what()}}));
    };
    std::vector<Category> stored;
    try {
        stored = context_.db.get_categories();
    } catch (const std::exception& failure) {
        adding_failed(failure);
        return;
    }
    // No entry is left out here, unlike in save_category, because the new category is not in the
    // store yet.
    for (const Category& category : stored) {
        if (same_name(new_name, category.name)) {
            context_.prompts.error(context_.tq("msg_error"), context_.tq("msg_category_name_exists",
                                                                         {{"name", new_name.toStdString()}}));
            return;
        }
    }
    std::int64_t new_id = 0;
    try {
        const std::string name = new_name.toStdString();
        // perform passes on what the function returns, here the id of the new category.
        new_id = context_.history.perform(context_.history.name("undo_category_added", name),
                                          [&] { return context_.db.add_category(name); });
    } catch (const std::exception& failure) {
        adding_failed(failure);
        return;
    }
    context_.prompts.info(context_.tq("msg_success"), context_.tq("msg_category_added"));

    try {
        // The category is saved by now. A failed reload is therefore reported as a store error,
        // not as a failed add.
        load(context_.db.get_categories());
    } catch (const std::exception& failure) {
        context_.show_store_error(failure);
        return;
    }
    // The row is found by id, since the list follows the store's order and the new category need
    // not come last.
    for (std::size_t row = 0; row < categories_.size(); ++row) {
        if (categories_[row].id == new_id) select_row(static_cast<int>(row));
    }
    // The catalogue gets a tab for the new category; this window stays above it.
    raise();
}

// A category with templates is refused outright; tasks are just counted for the question. With 2
// templates the user gets an error naming 2; with none and 5 tasks, a question that mentions 5.
void CategoriesDialog::delete_category() {
    const std::optional<Category> category = selected();
    if (!category) {
        context_.prompts.warning(context_.tq("msg_warning"), context_.tq("msg_select_category_delete"));
        return;
    }
    // Takes text instead of an exception, because a failure can also come back as a returned
    // reason.
    const auto deleting_failed = [this](const std::string& reason) {
        context_.prompts.error(context_.tq("msg_error"),
                               context_.tq("msg_error_deleting_category", {{"error", reason}}));
    };
    CategoryUsage usage;
    try {
        usage = context_.db.get_category_usage(category->id);
    } catch (const std::exception& failure) {
        deleting_failed(failure.what());
        return;
    }
    if (usage.templates > 0) {
        context_.prompts.error(context_.tq("msg_error"), context_.tq("msg_category_delete_blocked_templates",
                                                                     {{"count", usage.templates}}));
        return;
    }
    if (!context_.prompts.ask_yes_no(
            context_.tq("msg_confirm"),
            context_.tq("msg_confirm_delete_category", {{"name", category->name}, {"tasks", usage.tasks}})))
        return;
    // The first part says whether the category was deleted, the second why not.
    std::pair<bool, std::string> result;
    try {
        result = context_.history.perform(context_.history.name("undo_category_deleted", category->name),
                                          [&] { return context_.db.delete_category(category->id); });
    } catch (const std::exception& failure) {
        // A thrown error takes the same form as a refusal, so one check below handles both.
        result = {false, failure.what()};
    }
    if (!result.first) {
        deleting_failed(result.second);
        return;
    }
    context_.prompts.info(context_.tq("msg_success"), context_.tq("msg_category_deleted"));
    finish();
}

// The common end of a rename and a delete; add_category does not come here.
void CategoriesDialog::finish() {
    close();
}

}  // namespace lumiro
