/*
 * Shows a form for adding a task template or editing an existing one. The lists of choices are
 * read first, then the widgets are built and filled from the edited template, or from defaults and
 * an optional preset category. The rule and interval fields keep feeding the repeat editor, whose
 * answer depends on both. Saving turns the widgets into one set of values, writes it as a named
 * step of the undo history, closes the window and then emits saved. Input that is refused stops
 * before anything is written and leaves the form open as typed.
 */
#include "gui/tasks/template_dialogs.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>

#include "core/base/clock.h"
#include "gui/common/form_widgets.h"
#include "gui/common/theme.h"
#include "gui/tasks/repeat_editor.h"

namespace lumiro {
namespace {

// Left and right margin, in pixels, of the rows that side_row makes.
constexpr int kSide = 20;

// The row is already inside `layout` when it is returned, so callers only add widgets to it and
// must not add the row again.
QHBoxLayout* side_row(QVBoxLayout* layout) {
    auto* row = new QHBoxLayout();
    row->setContentsMargins(kSide, 0, kSide, 0);
    row->setSpacing(0);
    layout->addLayout(row);
    return row;
}

// Equal stretches on both sides keep the input in the middle at its own width. The gap of 10 below
// belongs to this helper, so callers add none of their own between a centred input and the next
// caption.
void add_centred(QVBoxLayout* layout, QWidget* input) {
    QHBoxLayout* row = side_row(layout);
    row->addStretch(1);
    row->addWidget(input);
    row->addStretch(1);
    layout->addSpacing(10);
}

// The width is a minimum, not a fixed size: short captions such as save and cancel get buttons of
// the same width, while a longer translation can still widen its button.
QPushButton* footer_button(const QString& text, const char* object_name, const char* background,
                           QWidget* parent) {
    auto* button = form::action_button(text, object_name, background, true, parent, 12, 30, 10);
    button->setMinimumWidth(form::char_width(theme::arial(12, true), 15) + 60);
    return button;
}

}  // namespace

// The lists stay members because they are needed again after building: collect looks the chosen
// names up in them to get the ids.
TemplateDialog::TemplateDialog(const DialogContext& context, std::optional<TaskTemplate> edited,
                               std::optional<std::int64_t> preset_category, std::vector<Category> categories,
                               std::vector<Person> people, QWidget* parent)
    : QWidget(parent),
      context_(context),
      edited_(std::move(edited)),
      categories_(std::move(categories)),
      people_(std::move(people)) {
    form::make_modal_window(this, "template_dialog",
                            context_.tq(is_edit() ? "edit_template_title" : "new_template_title"), 800, 750);
    build(preset_category);
}

// Creates the widgets from top to bottom, sets the tab order, then fills in the values. Filling
// has to come last, since it selects entries by text or position in boxes that must already hold
// their items.
void TemplateDialog::build(std::optional<std::int64_t> preset_category) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    bool first_caption = true;
    // The first caption gets 20 pixels above it, later ones 10. The label is returned so that a
    // caller can make it the buddy of the box below. Locals are captured by reference, so the
    // lambda must not outlive build.
    const auto add_caption = [&](const char* key) {
        layout->addSpacing(first_caption ? 20 : 10);
        first_caption = false;
        QHBoxLayout* row = side_row(layout);
        QLabel* caption = form::caption(context_.tq(key), this);
        row->addWidget(caption);
        row->addStretch(1);
        return caption;
    };

    add_caption(is_edit() ? "task_title_label" : "template_name_label");
    title_entry_ = form::entry(this, "title_entry", 60, 11);
    title_entry_->setAccessibleName(
        form::spoken(context_.tq(is_edit() ? "task_title_label" : "template_name_label")));
    add_centred(layout, title_entry_);

    add_caption("task_description_label");
    description_edit_ = form::text_box(this, "description_edit", 60, 5);
    description_edit_->setAccessibleName(form::spoken(context_.tq("task_description_label")));
    add_centred(layout, description_edit_);

    QLabel* category_caption = add_caption("task_category_label");
    category_box_ = form::choice(this, "category_box", 57);
    category_caption->setBuddy(category_box_);
    category_box_->setAccessibleName(form::spoken(context_.tq("task_category_label")));
    // Items go in the order of `categories_`, so a box index is also an index into that list; the
    // preset category below relies on this.
    for (const Category& category : categories_)
        category_box_->addItem(QString::fromStdString(category.name));
    // Adding the first item to an empty combo box selects it, so the selection is cleared after
    // the loop. With nothing selected the text is empty, and collect then sets no category.
    category_box_->setCurrentIndex(-1);
    add_centred(layout, category_box_);

    add_caption("task_priority_label");
    priority_group_ = new QButtonGroup(this);
    add_centred(layout, form::priority_row(this, priority_group_, 10, 20,
                                           [this](const char* key) { return context_.tq(key); }));

    QLabel* rule_caption = add_caption(is_edit() ? "task_recurrence_rule" : "template_recurrence_label");
    // Centred in a row of the dialog's own, so the caption above is a sibling
    // of the box and names it for screen readers.
    QHBoxLayout* rule_layout = side_row(layout);
    rule_layout->addStretch(1);
    rule_box_ = form::choice(this, "rule_box", 15);
    rule_caption->setBuddy(rule_box_);
    rule_box_->setAccessibleName(
        form::spoken(context_.tq(is_edit() ? "task_recurrence_rule" : "template_recurrence_label")));
    // The rule codes are shown as they are, and the text of the chosen entry is what collect
    // stores.
    for (const char* rule : form::kRules) rule_box_->addItem(QLatin1String(rule));
    rule_layout->addWidget(rule_box_);
    rule_layout->addSpacing(10);
    rule_layout->addWidget(form::caption(context_.tq("task_recurrence_interval"), this, 10, false));
    rule_layout->addSpacing(5);
    interval_entry_ = form::entry(this, "interval_entry", 5, 10);
    interval_entry_->setAccessibleName(form::spoken(context_.tq("task_recurrence_interval")));
    rule_layout->addWidget(interval_entry_);
    rule_layout->addStretch(1);
    layout->addSpacing(10);
    // Left-aligned over the whole width, as the section's rows are long.
    repeat_editor_ = new RepeatEditor(context_.loc, this);
    side_row(layout)->addWidget(repeat_editor_);
    layout->addSpacing(10);

    add_caption("template_reminder_label");
    reminder_entry_ = form::entry(this, "reminder_entry", 10, 11);
    reminder_entry_->setAccessibleName(form::spoken(context_.tq("template_reminder_label")));
    QHBoxLayout* reminder_row = side_row(layout);
    reminder_row->addWidget(reminder_entry_);
    reminder_row->addStretch(1);
    layout->addSpacing(10);

    QLabel* person_caption = add_caption("template_person_label");
    person_box_ = form::choice(this, "person_box", 57);
    person_caption->setBuddy(person_box_);
    person_box_->setAccessibleName(form::spoken(context_.tq("template_person_label")));
    // The blank first entry stands for no person. It shifts everyone by one: the person at
    // position 0 of `people_` is item 1 of the box.
    person_box_->addItem(QString());
    for (const Person& person : people_) person_box_->addItem(QString::fromStdString(person.name));
    add_centred(layout, person_box_);

    layout->addSpacing(30);
    auto* footer = new QFrame(this);
    footer->setObjectName(QStringLiteral("template_footer"));
    // The selector names the frame itself, so the white background does not cascade to the buttons
    // inside it.
    if (is_edit())
        footer->setStyleSheet(QStringLiteral("QFrame#template_footer { background-color: white; }"));
    auto* footer_layout = new QHBoxLayout(footer);
    footer_layout->setContentsMargins(10, 0, 10, 0);
    footer_layout->setSpacing(20);
    auto* save_button = footer_button(context_.tq("btn_save"), "save_button", theme::kPrimary, footer);
    auto* cancel_button = footer_button(context_.tq("btn_cancel"), "cancel_button", theme::kCancel, footer);
    footer_layout->addWidget(save_button);
    footer_layout->addWidget(cancel_button);
    footer_layout->addStretch(1);
    side_row(layout)->addWidget(footer);
    layout->addStretch(1);
    theme::scroll_form(this, 2);

    connect(save_button, &QPushButton::clicked, this, [this] { save(); });
    connect(cancel_button, &QPushButton::clicked, this, [this] { close(); });
    const QList<QAbstractButton*> priorities = priority_group_->buttons();
    form::tab_stops_at_checked(priorities);
    // The repeat editor's own fields are spliced in between the interval and the reminder, so that
    // tabbing follows the order on screen.
    form::tab_chain(QList<QWidget*>{title_entry_, description_edit_, category_box_, priorities.value(0),
                                    priorities.value(1), priorities.value(2), rule_box_, interval_entry_} +
                    repeat_editor_->tab_fields() +
                    QList<QWidget*>{reminder_entry_, person_box_, save_button, cancel_button});

    // Starting values for a new template. They also stand in when an edited one lacks a value or
    // holds one the form cannot show.
    QString priority = QString::fromLatin1(PRIORITY_NORMAL.data(), PRIORITY_NORMAL.size());
    QString rule = QString::fromLatin1(RULE_MONTHLY.data(), RULE_MONTHLY.size());
    QString interval = QStringLiteral("1");
    QString reminder = QStringLiteral("0");
    if (const auto& t = edited_) {
        title_entry_->setText(QString::fromStdString(t->title));
        description_edit_->setPlainText(QString::fromStdString(t->description.value_or("")));
        // A stored name that is not in the box gives -1 from findText, which leaves the box
        // without a selection.
        if (t->category_name)
            category_box_->setCurrentIndex(
                category_box_->findText(QString::fromStdString(*t->category_name)));
        if (t->priority) priority = QString::fromStdString(*t->priority);
        // Only a rule that the box lists replaces the monthly default.
        if (t->recurrence_rule && rule_box_->findText(QString::fromStdString(*t->recurrence_rule)) >= 0)
            rule = QString::fromStdString(*t->recurrence_rule);
        // A missing interval and a stored 0 both leave "1" in the field; a stored 3 shows as "3".
        if (t->recurrence_interval.value_or(0) != 0) interval = QString::number(*t->recurrence_interval);
        if (t->default_days_before_reminder) reminder = QString::number(*t->default_days_before_reminder);
        if (t->person_id) {
            const auto person = std::find_if(people_.begin(), people_.end(),
                                             [&](const Person& p) { return p.id == *t->person_id; });
            // The offset in the list plus one for the blank entry: the third person has offset 2
            // and is item 3. A person who is no longer listed leaves the blank entry selected.
            if (person != people_.end())
                person_box_->setCurrentIndex(static_cast<int>(person - people_.begin()) + 1);
        }
    } else if (preset_category) {
        const auto category = std::find_if(categories_.begin(), categories_.end(),
                                           [&](const Category& c) { return c.id == *preset_category; });
        // No plus one here, as the category box has no blank entry: offset 2 is item 2.
        if (category != categories_.end())
            category_box_->setCurrentIndex(static_cast<int>(category - categories_.begin()));
    }
    // Radios are matched by their text, which is the priority code itself. A stored priority that
    // matches none checks no radio here, the case collect handles by keeping the stored value.
    for (QAbstractButton* radio : priority_group_->buttons()) radio->setChecked(radio->text() == priority);
    rule_box_->setCurrentText(rule);
    interval_entry_->setText(interval);
    reminder_entry_->setText(reminder);
    repeat_editor_->load(edited_ ? edited_->recurrence_detail : std::nullopt);
    // Connected only after the fields and the editor's detail are filled, so that filling does not
    // fire updates from half-set values. The direct call below then sets the first basis.
    connect(rule_box_, &QComboBox::currentTextChanged, this, [this] { update_repeat_basis(); });
    connect(interval_entry_, &QLineEdit::textChanged, this, [this] { update_repeat_basis(); });
    update_repeat_basis();
}

// Tells the repeat editor which rule and interval its choices are to be based on, at the end of
// build and after each change of either field.
void TemplateDialog::update_repeat_basis() {
    // An empty interval is saved as 1; a template has no due date of its own.
    const QString typed = interval_entry_->text();
    const auto interval =
        typed.trimmed().isEmpty() ? std::optional<std::int64_t>(1) : form::parse_whole_number(typed);
    // An interval that is no number or is below 1 is passed as none: an empty field gives 1, "3"
    // gives 3, "0" gives none. Typing therefore never raises an error here; refusing bad text is
    // left to collect.
    repeat_editor_->set_basis(rule_box_->currentText().toStdString(),
                              interval && *interval >= 1 ? interval : std::nullopt, clock::today());
}

// Checks the title, then the numbers, then the repeat editor, and stops at the first problem, so
// the user sees one message at a time. An empty result means that the user has already been told
// why.
std::optional<TemplateDialog::Values> TemplateDialog::collect() {
    Values values;
    values.title = title_entry_->text().trimmed().toStdString();
    // Tested after trimming, so a title of spaces alone is refused too.
    if (values.title.empty()) {
        context_.prompts.error(
            context_.tq("msg_error"),
            context_.tq(is_edit() ? "msg_task_title_required" : "msg_template_name_required"));
        return std::nullopt;
    }
    // Keeps an empty field apart from a wrong one: empty gives the default, 1 for the interval and
    // 0 for the reminder, while text that cannot be read gives no value and is refused below. The
    // return type is spelled out because the two returns have different types.
    const auto whole_or = [](const QString& text, std::int64_t empty_value) -> std::optional<std::int64_t> {
        if (text.trimmed().isEmpty()) return empty_value;
        return form::parse_whole_number(text);
    };
    const auto interval = whole_or(interval_entry_->text(), 1);
    const auto reminder = whole_or(reminder_entry_->text(), 0);
    if (!interval || !reminder) {
        context_.prompts.error(context_.tq("msg_error"), context_.tq("msg_whole_number_required"));
        return std::nullopt;
    }
    values.recurrence_interval = *interval;
    values.default_days_before_reminder = *reminder;
    values.description = description_edit_->toPlainText().trimmed().toStdString();
    // Looked up by the name shown, not by position. With nothing chosen the id keeps its initial
    // value.
    if (!category_box_->currentText().isEmpty())
        values.category_id = form::first_id_named(categories_, category_box_->currentText());
    if (!person_box_->currentText().isEmpty())
        values.person_id = form::first_id_named(people_, person_box_->currentText());
    if (QAbstractButton* checked = priority_group_->checkedButton()) {
        values.priority = checked->text().toStdString();
    } else {
        // A stored priority outside the three codes is kept as it was.
        values.priority = edited_ && edited_->priority ? *edited_->priority : std::string(PRIORITY_NORMAL);
    }
    values.recurrence_rule = rule_box_->currentText().toStdString();
    RepeatEditor::Reading reading = repeat_editor_->read();
    // The editor words its own refusal, so the text is shown as given; the detail is taken only
    // when there is none.
    if (!reading.refusal.isEmpty()) {
        context_.prompts.error(context_.tq("msg_error"), reading.refusal);
        return std::nullopt;
    }
    values.recurrence_detail = std::move(reading.detail);
    return values;
}

// When collect gives nothing, the window stays open with the input untouched, ready to be
// corrected.
void TemplateDialog::save() {
    if (const auto values = collect()) {
        if (is_edit()) {
            update_template(*values);
        } else {
            insert_template(*values);
        }
    }
}

// The write runs inside perform, under a name made from the title. The lambda refers to `values`
// by reference, so it must run before perform returns. An exception from the write that reaches
// the handler skips the closing and the signal, and the form keeps what was typed.
void TemplateDialog::insert_template(const Values& values) {
    try {
        context_.history.perform(context_.history.name("undo_template_added", values.title),
                                 [&] { context_.db.add_template(values); });
        context_.prompts.info(context_.tq("msg_success"), context_.tq("msg_template_created"));
        // The window is only scheduled for deletion, so this object outlives the calls below.
        close();
        // False marks a new template; update_template emits true.
        emit saved(false);
    } catch (const std::exception& failure) {
        context_.prompts.error(context_.tq("msg_error"),
                               QStringLiteral("Greška: ") + QString::fromUtf8(failure.what()));
    }
}

// Needs `edited_` to hold a template, which save ensures by asking is_edit first. Here the try
// covers the write alone: on failure the method returns before the success message, leaving the
// form open.
void TemplateDialog::update_template(const Values& values) {
    try {
        context_.history.perform(context_.history.name("undo_template_edited", values.title), [&] {
            context_.db.update_template(
                edited_->id, {
                                 {"title", values.title},
                                 {"description", values.description},
                                 {"category_id", values.category_id},
                                 {"priority", values.priority},
                                 {"recurrence_rule", values.recurrence_rule},
                                 {"recurrence_interval", values.recurrence_interval},
                                 {"recurrence_detail", values.recurrence_detail},
                                 {"default_days_before_reminder", values.default_days_before_reminder},
                                 {"person_id", values.person_id},
                             });
        });
    } catch (const std::exception& failure) {
        context_.show_store_error(failure);
        return;
    }
    context_.prompts.info(context_.tq("msg_success"), context_.tq("msg_template_updated"));
    close();
    emit saved(true);
}

// Returns null when the choices could not be read, so callers must check the result. Otherwise it
// returns while the dialog is still open, and the outcome arrives through saved. The dialog is
// scheduled for deletion when it closes, so the pointer must not be used after that.
TemplateDialog* TemplateDialog::open(const DialogContext& context, std::optional<TaskTemplate> edited,
                                     std::optional<std::int64_t> preset_category, QWidget* parent) {
    auto choices = read_dialog_choices(context);
    if (!choices) return nullptr;
    auto* dialog = new TemplateDialog(context, std::move(edited), preset_category,
                                      std::move(choices->categories), std::move(choices->people), parent);
    dialog->show();
    return dialog;
}

}  // namespace lumiro
