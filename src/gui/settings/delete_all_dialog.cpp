/*
 * Asks what to keep before wiping the store, shows the consequences and carries out the deletion.
 * The three checkboxes are the shared state: sync_keep_rules ties them together and rewrites the
 * warning, consequences turns them into text, and proceed_delete passes them to the store.
 * Proceeding makes a safety backup, asks for a last confirmation, deletes, clears the undo
 * history, closes the window and emits data_deleted. Declining or a store error ends that run
 * early with the window still open.
 */
#include "gui/settings/delete_all_dialog.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QVBoxLayout>
#include <exception>

#include "gui/backups/backup_actions.h"
#include "gui/common/form_widgets.h"
#include "gui/common/theme.h"

namespace lumiro {
namespace {

constexpr int kSide = 20;

}  // namespace

DeleteAllDialog::DeleteAllDialog(const DialogContext& context, BackupActions& backups, QWidget* parent)
    : QWidget(parent), context_(context), backups_(backups) {
    form::make_modal_window(this, "delete_all_dialog", context_.tq("delete_all_options_title"), 700, 420);
    build();
    // The boxes are ticked before their signals are connected, so nothing has applied the rule
    // yet: this first call locks the categories box and fills the still empty warning label.
    sync_keep_rules();
}

void DeleteAllDialog::build() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* warning = new QLabel(this);
    warning->setObjectName(QStringLiteral("delete_all_warning"));
    warning->setFont(theme::arial(10, true));
    warning->setStyleSheet(QStringLiteral("color: #b00020;"));
    warning->setWordWrap(true);
    warning->setFixedWidth(660);
    warning->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* warning_row = new QHBoxLayout();
    warning_row->setContentsMargins(kSide, 20, kSide, 10);
    warning_row->addWidget(warning);
    warning_row->addStretch(1);
    layout->addLayout(warning_row);
    warning_ = warning;

    auto* options = new QVBoxLayout();
    options->setContentsMargins(kSide, 10, kSide, 10);
    options->setSpacing(0);
    const auto option = [&](const char* key, const char* object_name) {
        auto* check = new QCheckBox(context_.tq(key), this);
        check->setObjectName(QLatin1String(object_name));
        // Ticked means kept, so an untouched dialog deletes the tasks and leaves people,
        // categories and templates alone.
        check->setChecked(true);
        auto* row = new QHBoxLayout();
        row->setContentsMargins(0, 5, 0, 5);
        row->addWidget(check);
        row->addStretch(1);
        options->addLayout(row);
        return check;
    };
    keep_people_ = option("delete_all_keep_people", "keep_people");
    keep_categories_ = option("delete_all_keep_categories", "keep_categories");
    keep_templates_ = option("delete_all_keep_templates", "keep_templates");
    layout->addLayout(options);

    auto* buttons = new QHBoxLayout();
    buttons->setContentsMargins(kSide + 5, 20, kSide, 20);
    buttons->setSpacing(10);
    auto* proceed_button =
        form::action_button(context_.tq("btn_proceed"), "proceed_button", theme::kDelete, true, this);
    auto* cancel_button =
        form::action_button(context_.tq("btn_cancel"), "cancel_button", theme::kCancel, false, this);
    buttons->addWidget(proceed_button);
    buttons->addWidget(cancel_button);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    layout->addStretch(1);
    theme::scroll_form(this, 2);

    // Forcing the categories box on inside sync_keep_rules emits toggled again. The nested run
    // finds the box already ticked, so setChecked changes nothing there and the recursion ends
    // after one extra pass.
    for (QCheckBox* box : {keep_people_.data(), keep_categories_.data(), keep_templates_.data()})
        connect(box, &QCheckBox::toggled, this, [this] { sync_keep_rules(); });
    connect(proceed_button, &QPushButton::clicked, this, [this] { proceed_delete(); });
    connect(cancel_button, &QPushButton::clicked, this, [this] { close(); });
    form::tab_chain({keep_people_, keep_categories_, keep_templates_, proceed_button, cancel_button});
}

void DeleteAllDialog::sync_keep_rules() {
    // With templates kept, categories are ticked and locked. Unticking templates just unlocks the
    // box and leaves its tick. Untick both, then tick templates again, and categories come back
    // ticked and greyed out.
    if (keep_templates_->isChecked()) {
        keep_categories_->setChecked(true);
        keep_categories_->setEnabled(false);
    } else {
        keep_categories_->setEnabled(true);
    }
    if (warning_)
        warning_->setText(
            context_.tq("msg_delete_all_warning") + QStringLiteral("\n\n") + consequences() +
            QStringLiteral("\n\n") +
            context_.tq("delete_all_backup_first", {{"section", context_.loc.t("settings_backup")}}));
}

QString DeleteAllDialog::consequences() const {
    QStringList gone{context_.tq("delete_all_item_tasks")};
    QStringList kept;
    const std::pair<QCheckBox*, const char*> tables[] = {{keep_people_, "delete_all_item_people"},
                                                         {keep_categories_, "delete_all_item_categories"},
                                                         {keep_templates_, "delete_all_item_templates"}};
    // Both branches are lvalues of one type, so the conditional yields the list itself and the
    // item lands in it, not in a copy. With just templates unticked, gone holds tasks and
    // templates, kept holds people and categories.
    for (const auto& [box, key] : tables) (box->isChecked() ? kept : gone) << context_.tq(key);
    const auto list = [](const QString& head, const QStringList& items) {
        // join puts the separator between items only, so the first bullet is written by hand: a
        // head with items a and b gives the head, "- a" and "- b" on three lines.
        return head + QStringLiteral("\n- ") + items.join(QStringLiteral("\n- "));
    };
    QString text = list(context_.tq("delete_all_deleted_head"), gone);
    if (!kept.isEmpty()) text += QStringLiteral("\n\n") + list(context_.tq("delete_all_kept_head"), kept);
    return text;
}

void DeleteAllDialog::proceed_delete() {
    // Runs before the question, so answering no still leaves this step done.
    const QString safety = backups_.safety_backup(backups::Kind::before_delete_all);
    // The backup's outcome is known by now: the question says what became of it.
    QString question = context_.tq("msg_delete_all_final") + QStringLiteral("\n\n") + consequences() +
                       QStringLiteral("\n\n") + safety;
    if (const QString forgotten = context_.history.forget_notice(); !forgotten.isEmpty())
        question += QStringLiteral("\n\n") + forgotten;
    if (!context_.prompts.ask_yes_no(context_.tq("msg_confirm"), question)) return;
    try {
        context_.db.delete_all_data({.people = keep_people_->isChecked(),
                                     .categories = keep_categories_->isChecked(),
                                     .templates = keep_templates_->isChecked()});
    } catch (const std::exception& failure) {
        // A single attempt: the transaction was rolled back and nothing is gone.
        context_.prompts.error(context_.tq("msg_error"),
                               context_.tq("msg_delete_all_error", {{"error", failure.what()}}));
        // Leaves the window open and the undo history as it was, so the user can try again or
        // cancel.
        return;
    }
    // Undoing a step over emptied tables would bring back rows one by one
    // without what they refer to.
    context_.history.clear();
    context_.prompts.info(context_.tq("msg_success"), context_.tq("msg_delete_all_success"));
    close();
    // Reached only after a successful deletion: refusal and failure both return above.
    emit data_deleted();
}

}  // namespace lumiro
