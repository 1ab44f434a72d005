/*
 * Builds the form for adding or editing one task, fills it, and turns what the user entered into a
 * store call. The constructor runs build, which creates the fields and their connections, and then
 * fill_form, which relies on both. Edits to the rule, interval or due date flow through
 * update_repeat_basis into the repeat section, so its preview follows the typing. Saving starts in
 * save_task, which sets saving_in_progress and goes to save_from_template when a catalogue entry
 * is chosen, otherwise to save_form. Both write through context_.history, so the change carries an
 * undo name, and both end in finish; a save that stops short goes through reset_saving so that the
 * user can try again.
 */
#include "gui/tasks/task_dialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QVBoxLayout>

#include "core/base/clock.h"
#include "gui/common/date_picker.h"
#include "gui/common/form_widgets.h"
#include "gui/common/theme.h"
#include "gui/tasks/repeat_editor.h"
#include "gui/tasks/template_dialogs.h"

namespace lumiro {
namespace {

// The left and right margin shared by captions, fields and bands, so that they line up down the
// form.
constexpr int kSide = 20;

// Takes the length from the view, because a string_view need not end in a null character.
QString from_code(std::string_view code) {
    return QString::fromLatin1(code.data(), static_cast<qsizetype>(code.size()));
}

// The style selects by object name because a plain QFrame rule would also reach the captions
// inside the band: QLabel derives from QFrame. The name passed in therefore has to differ from
// those of the band's children.
QFrame* white_band(QWidget* parent, const char* object_name) {
    auto* band = new QFrame(parent);
    band->setObjectName(QLatin1String(object_name));
    band->setStyleSheet(
        QStringLiteral("QFrame#%1 { background-color: white; }").arg(QLatin1String(object_name)));
    return band;
}

// A caption 20 pixels from the left edge, 10 pixels under what is above it and 5 above its field.
QLabel* add_caption(QVBoxLayout* layout, const QString& text, QWidget* parent) {
    layout->addSpacing(10);
    auto* row = new QHBoxLayout();
    row->setContentsMargins(kSide, 0, kSide, 0);
    QLabel* caption = form::caption(text, parent);
    row->addWidget(caption);
    row->addStretch(1);
    layout->addLayout(row);
    layout->addSpacing(5);
    return caption;
}

// The stretch after the field takes up the spare width, so the field keeps its own width at the
// left margin.
void add_left(QVBoxLayout* layout, QWidget* field) {
    auto* row = new QHBoxLayout();
    row->setContentsMargins(kSide, 0, kSide, 0);
    row->addWidget(field);
    row->addStretch(1);
    layout->addLayout(row);
}

}  // namespace

// The lists are moved into members before the body runs, because build fills the category and
// person boxes from them.
TaskDialog::TaskDialog(const DialogContext& context, std::optional<Task> task,
                       std::vector<Category> categories, std::vector<Person> people, QWidget* parent)
    : QWidget(parent),
      context_(context),
      task_(std::move(task)),
      categories_(std::move(categories)),
      people_(std::move(people)) {
    // Tall enough for the catalogue's band and the repeat section together,
    // which choosing a template shows, in the tallest script (Chinese).
    form::make_modal_window(this, "task_dialog", context_.tq(is_edit() ? "task_edit" : "task_new"), 700, 880);
    // build has to come first: fill_form writes into the fields and counts on their connections,
    // for instance to show the repeat section when it ticks the recurring box.
    build();
    fill_form();
    // The type radios are created for a new task only, hence the test. Listening to one of the two
    // is enough, since toggled fires both when it is checked and when it is unchecked.
    if (!is_edit()) connect(type_template_, &QRadioButton::toggled, this, [this] { on_type_change(); });
}

void TaskDialog::build() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    if (!is_edit()) build_type_section(this);
    // Built for an existing task too, where it stays hidden, so template_box_ and its button exist
    // in both modes.
    build_template_section(this);

    auto* title_band = white_band(this, "title_band");
    auto* title_layout = new QVBoxLayout(title_band);
    title_layout->setContentsMargins(0, 0, 0, 0);
    title_layout->setSpacing(0);
    add_caption(title_layout, context_.tq("task_name_label"), title_band);
    title_entry_ = form::entry(title_band, "title_entry", 50, 11);
    title_entry_->setAccessibleName(form::spoken(context_.tq("task_name_label")));
    add_left(title_layout, title_entry_);
    title_layout->addSpacing(10);
    layout->addWidget(title_band);

    add_caption(layout, context_.tq("task_description_label"), this);
    description_edit_ = form::text_box(this, "description_edit", 50, 5);
    description_edit_->setAccessibleName(form::spoken(context_.tq("task_description_label")));
    add_left(layout, description_edit_);

    add_caption(layout, context_.tq("due_date_label"), this);
    auto* due_row = new QWidget(this);
    auto* due_layout = new QHBoxLayout(due_row);
    due_layout->setContentsMargins(0, 0, 0, 0);
    due_layout->setSpacing(5);
    due_date_entry_ = form::entry(due_row, "due_date_entry", 30, 11);
    due_date_entry_->setAccessibleName(form::spoken(context_.tq("due_date_label")));
    due_layout->addWidget(due_date_entry_);
    date_button_ = new DatePickerButton(due_date_entry_, locale_for_language(context_.loc.language), due_row);
    date_button_->setObjectName(QStringLiteral("due_date_button"));
    date_button_->setAccessibleName(context_.tq("a11y_pick_date"));
    // Chinese captions end in the full-width colon.
    date_button_->setToolTip(
        context_.tq("due_date_label").remove(QRegularExpression(QStringLiteral("[:：]\\s*$"))));
    due_layout->addWidget(date_button_);
    due_layout->addSpacing(15);
    due_layout->addWidget(form::caption(context_.tq("task_reminder_days"), due_row, 10, false));
    reminder_days_spin_ = new QSpinBox(due_row);
    reminder_days_spin_->setObjectName(QStringLiteral("reminder_days_spin"));
    reminder_days_spin_->setAccessibleName(form::spoken(context_.tq("task_reminder_days")));
    reminder_days_spin_->setFont(theme::arial(10));
    // The minimum, -1, stands for no reminder value of the task's own, and the special text
    // replaces the number there. save_form stores nothing for -1, while 0 is a real value and is
    // stored as 0.
    reminder_days_spin_->setRange(-1, static_cast<int>(kLongestReminderDays));
    reminder_days_spin_->setSpecialValueText(context_.tq("task_reminder_default"));
    reminder_days_spin_->setValue(-1);
    reminder_days_spin_->setToolTip(context_.tq("task_reminder_days_tip"));
    due_layout->addWidget(reminder_days_spin_);
    add_left(layout, due_row);

    add_caption(layout, context_.tq("task_priority_label"), this);
    priority_group_ = new QButtonGroup(this);
    add_left(layout, form::priority_row(this, priority_group_, 0, 10,
                                        [this](const char* key) { return context_.tq(key); }));

    QLabel* category_caption = add_caption(layout, context_.tq("task_category_label"), this);
    category_box_ = form::choice(this, "category_box", 47);
    category_caption->setBuddy(category_box_);
    category_box_->setAccessibleName(form::spoken(context_.tq("task_category_label")));
    // The entry for no category comes first, so it is the one selected until something else is
    // chosen. save_form recognises it by comparing the current text with this same translated
    // string, so both places must use the same key.
    category_box_->addItem(context_.tq("label_na"));
    for (const Category& category : categories_)
        category_box_->addItem(QString::fromStdString(category.name));
    add_left(layout, category_box_);

    QLabel* person_caption = add_caption(layout, context_.tq("task_person_label"), this);
    person_box_ = form::choice(this, "person_box", 47);
    person_caption->setBuddy(person_box_);
    person_box_->setAccessibleName(form::spoken(context_.tq("task_person_label")));
    // Works as in the category box: this text means no person when the form is saved.
    person_box_->addItem(context_.tq("label_na"));
    for (const Person& person : people_) person_box_->addItem(QString::fromStdString(person.name));
    add_left(layout, person_box_);

    layout->addSpacing(10);
    recurring_check_ = new QCheckBox(context_.tq("task_recurring"), this);
    recurring_check_->setObjectName(QStringLiteral("recurring_check"));
    recurring_check_->setFont(theme::arial(10, true));
    add_left(layout, recurring_check_);
    layout->addSpacing(10);

    // Always editable: the check box decides only whether these are saved.
    auto* recurrence_row = new QWidget(this);
    auto* recurrence_layout = new QHBoxLayout(recurrence_row);
    recurrence_layout->setContentsMargins(0, 0, 0, 0);
    recurrence_layout->setSpacing(5);
    QLabel* rule_caption = form::caption(context_.tq("recurrence_rule_label"), recurrence_row, 10, false);
    recurrence_layout->addWidget(rule_caption);
    rule_box_ = form::choice(recurrence_row, "rule_box", 15);
    rule_caption->setBuddy(rule_box_);
    rule_box_->setAccessibleName(form::spoken(context_.tq("recurrence_rule_label")));
    for (const char* rule : form::kRules) rule_box_->addItem(QLatin1String(rule));
    recurrence_layout->addWidget(rule_box_);
    recurrence_layout->addSpacing(10);
    recurrence_layout->addWidget(
        form::caption(context_.tq("task_recurrence_interval"), recurrence_row, 10, false));
    interval_entry_ = form::entry(recurrence_row, "interval_entry", 5, 10);
    interval_entry_->setAccessibleName(form::spoken(context_.tq("task_recurrence_interval")));
    recurrence_layout->addWidget(interval_entry_);
    add_left(layout, recurrence_row);

    // Shown only for a recurring task: its parts mean nothing for a single one.
    repeat_editor_ = new RepeatEditor(context_.loc, this);
    repeat_editor_->setContentsMargins(0, 8, 0, 0);
    // The whole width, for the summary and the preview lines.
    auto* repeat_row = new QHBoxLayout();
    repeat_row->setContentsMargins(kSide, 0, kSide, 0);
    repeat_row->addWidget(repeat_editor_);
    layout->addLayout(repeat_row);
    // Hidden by hand because toggled is not emitted when a box that is already off is set to off.
    // Without this line a single task would open with the section showing.
    repeat_editor_->setVisible(false);
    connect(recurring_check_, &QCheckBox::toggled, repeat_editor_, &QWidget::setVisible);
    // The rule, the interval and the due date are the three inputs of the repeat preview. A change
    // to any of them, by the user or by code that fills the form, hands all three over again.
    connect(rule_box_, &QComboBox::currentTextChanged, this, [this] { update_repeat_basis(); });
    for (QLineEdit* entry : {interval_entry_.data(), due_date_entry_.data()})
        connect(entry, &QLineEdit::textChanged, this, [this] { update_repeat_basis(); });

    layout->addSpacing(20);
    auto* button_row = new QHBoxLayout();
    button_row->setSpacing(5);
    button_row->addStretch(1);
    save_button_ = new QPushButton(context_.tq("btn_save_task"), this);
    save_button_->setObjectName(QStringLiteral("save_button"));
    save_button_->setStyleSheet(theme::button_style(theme::kPrimary, 11, true, 20, 5));
    auto* cancel_button = new QPushButton(context_.tq("btn_cancel_task"), this);
    cancel_button->setObjectName(QStringLiteral("cancel_button"));
    cancel_button->setStyleSheet(theme::button_style(theme::kCancel, 11, false, 20, 5));
    // data() turns the QPointer into a plain pointer, so that both elements have one type and the
    // braced list can be deduced.
    for (QPushButton* button : {save_button_.data(), cancel_button}) {
        button->setAutoDefault(false);
        button->setCursor(Qt::PointingHandCursor);
        button_row->addWidget(button);
    }
    button_row->addStretch(1);
    layout->addLayout(button_row);
    layout->addSpacing(20);
    layout->addStretch(1);
    theme::scroll_form(this, 3);

    connect(save_button_, &QPushButton::clicked, this, [this] { save_task(); });
    connect(cancel_button, &QPushButton::clicked, this, [this] { close(); });

    const QList<QAbstractButton*> priorities = priority_group_->buttons();
    form::tab_stops_at_checked(priorities);
    if (!is_edit()) form::tab_stops_at_checked({type_single_, type_template_});
    // For an existing task build_type_section has not run, so the first two entries are null.
    // value() likewise gives null, not an out-of-range access, if the group holds fewer than three
    // buttons.
    form::tab_chain(QList<QWidget*>{type_single_, type_template_, template_box_, new_template_button_,
                                    title_entry_, description_edit_, due_date_entry_, date_button_,
                                    reminder_days_spin_, priorities.value(0), priorities.value(1),
                                    priorities.value(2), category_box_, person_box_, recurring_check_,
                                    rule_box_, interval_entry_} +
                    repeat_editor_->tab_fields() + QList<QWidget*>{save_button_, cancel_button});
    // The name is what every task needs: Ctrl+N and typing just work.
    title_entry_->setFocus(Qt::OtherFocusReason);
}

// Expects body to have its layout already, as the holder is added to it at the end; build sets the
// layout before calling. Sharing the band as parent makes the two radios exclude each other
// without a button group.
void TaskDialog::build_type_section(QWidget* body) {
    auto* holder = new QWidget(body);
    auto* holder_layout = new QVBoxLayout(holder);
    holder_layout->setContentsMargins(kSide, 20, kSide, 10);
    auto* band = white_band(holder, "type_band");
    auto* band_layout = new QVBoxLayout(band);
    band_layout->setContentsMargins(0, 0, 0, 5);
    band_layout->setSpacing(0);
    add_caption(band_layout, context_.tq("task_type_label"), band);
    type_single_ = new QRadioButton(context_.tq("task_type_single"), band);
    type_single_->setObjectName(QStringLiteral("type_single"));
    type_template_ = new QRadioButton(context_.tq("task_type_from_catalog"), band);
    type_template_->setObjectName(QStringLiteral("type_template"));
    for (QRadioButton* radio : {type_single_.data(), type_template_.data()}) {
        radio->setFont(theme::arial(10));
        add_left(band_layout, radio);
    }
    type_single_->setChecked(true);
    holder_layout->addWidget(band);
    body->layout()->addWidget(holder);
}

// Starts hidden and with an empty box; on_type_change shows the section and has load_templates
// fill it. Like build_type_section, it needs body's layout to exist.
void TaskDialog::build_template_section(QWidget* body) {
    // The holder carries the band's outer spacing, so hiding it leaves no gap.
    template_section_ = new QWidget(body);
    template_section_->setObjectName(QStringLiteral("template_section"));
    auto* holder_layout = new QVBoxLayout(template_section_);
    holder_layout->setContentsMargins(kSide, 10, kSide, 10);
    auto* band = white_band(template_section_, "template_band");
    auto* band_layout = new QVBoxLayout(band);
    band_layout->setContentsMargins(0, 0, 0, 5);
    band_layout->setSpacing(0);
    add_caption(band_layout, context_.tq("select_from_catalog"), band);

    auto* chooser_row = new QWidget(band);
    auto* chooser_layout = new QHBoxLayout(chooser_row);
    chooser_layout->setContentsMargins(0, 0, 0, 0);
    chooser_layout->setSpacing(10);
    template_box_ = form::choice(chooser_row, "template_box", 50);
    chooser_layout->addWidget(template_box_);
    new_template_button_ = new QPushButton(context_.tq("btn_new_template"), chooser_row);
    new_template_button_->setObjectName(QStringLiteral("new_template_button"));
    new_template_button_->setAutoDefault(false);
    new_template_button_->setCursor(Qt::PointingHandCursor);
    new_template_button_->setStyleSheet(theme::button_style(theme::kCreate, 10, true, 12, 4));
    chooser_layout->addWidget(new_template_button_);
    add_left(band_layout, chooser_row);

    empty_catalog_hint_ = new QLabel(context_.tq("msg_no_templates_in_catalog"), band);
    empty_catalog_hint_->setObjectName(QStringLiteral("empty_catalog_hint"));
    empty_catalog_hint_->setFont(theme::arial(9));
    empty_catalog_hint_->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(theme::kQuietText)));
    empty_catalog_hint_->setContentsMargins(0, 5, 0, 0);
    empty_catalog_hint_->hide();
    add_left(band_layout, empty_catalog_hint_);

    holder_layout->addWidget(band);
    template_section_->hide();
    body->layout()->addWidget(template_section_);

    // activated fires only for a choice made by the user. With currentIndexChanged, the refill in
    // load_templates would run on_template_select and overwrite what has been typed into the form.
    connect(template_box_, &QComboBox::activated, this, [this] { on_template_select(); });
    connect(new_template_button_, &QPushButton::clicked, this,
            [this] { create_new_template_from_task_dialog(); });
}

// Starts from the defaults for a new task and lets the stored values replace them where there are
// any. A stored category, person or rule that its box does not list leaves the default in place.
void TaskDialog::fill_form() {
    QString priority = from_code(PRIORITY_NORMAL);
    QString rule = from_code(RULE_MONTHLY);
    QString interval = QStringLiteral("1");
    if (task_) {
        title_entry_->setText(QString::fromStdString(task_->title));
        description_edit_->setPlainText(QString::fromStdString(task_->description.value_or("")));
        if (task_->due_date) due_date_entry_->setText(QString::fromStdString(*task_->due_date));
        if (task_->priority) priority = QString::fromStdString(*task_->priority);
        if (task_->category_name) {
            const int index = category_box_->findText(QString::fromStdString(*task_->category_name));
            if (index >= 0) category_box_->setCurrentIndex(index);
        }
        if (task_->person_name) {
            const int index = person_box_->findText(QString::fromStdString(*task_->person_name));
            if (index >= 0) person_box_->setCurrentIndex(index);
        }
        recurring_check_->setChecked(task_->is_recurring.value_or(0) != 0);
        if (task_->recurrence_rule &&
            rule_box_->findText(QString::fromStdString(*task_->recurrence_rule)) >= 0)
            rule = QString::fromStdString(*task_->recurrence_rule);
        if (task_->recurrence_interval) interval = QString::number(*task_->recurrence_interval);
        // Without a stored value the spin box stays at -1 from build and shows the default text.
        if (task_->reminder_days) reminder_days_spin_->setValue(static_cast<int>(*task_->reminder_days));
    }
    // The text of each button is the priority code itself, which is why it can be compared here
    // and read back as the code in save_form.
    for (QAbstractButton* radio : priority_group_->buttons()) radio->setChecked(radio->text() == priority);
    rule_box_->setCurrentText(rule);
    interval_entry_->setText(interval);
    // Loaded once the rule and interval fields hold their values. The section keeps the stored
    // text and gives it back unchanged from read() until the user edits something in it.
    repeat_editor_->load(task_ ? task_->recurrence_detail : std::nullopt);
    // The setters above have already sent partial values through their signals. This call passes
    // the final set after the load, whether or not the last setter changed anything.
    update_repeat_basis();
}

// Runs on every keystroke in the interval and due date fields, so input that cannot be read yet is
// passed on as a missing value and raises no message. The refusals come in save_form.
void TaskDialog::update_repeat_basis() {
    const auto interval = form::parse_whole_number(interval_entry_->text());
    // The preview starts at the due date as typed so far; without one it shows no dates.
    std::optional<Date> first;
    try {
        // The view points into a temporary string that lives until the end of this statement.
        // Keeping the view in a variable of its own would leave it dangling before the parse.
        first = Database::parse_date(std::string_view(due_date_entry_->text().toStdString()));
    } catch (const std::exception&) {
        // Half-typed: no dates until it can be read.
    }
    // An interval below 1 is handed over as none: typing 0 gives a parsed 0, fails the test and
    // becomes nullopt, while 2 is passed as 2.
    repeat_editor_->set_basis(rule_box_->currentText().toStdString(),
                              interval && *interval >= 1 ? interval : std::nullopt, first);
}

// This text is also the key by which find_template and load_templates recognise an entry, so the
// box must be filled with exactly this form. A template "Rent" in the category "Home" reads "Rent
// (Home)"; without a category the bracket holds the label_na text.
QString TaskDialog::display_text(const TaskTemplate& source) const {
    const QString category =
        source.category_name ? QString::fromStdString(*source.category_name) : context_.tq("label_na");
    return QStringLiteral("%1 (%2)").arg(QString::fromStdString(source.title), category);
}

// Asks the store again each time instead of keeping a list. If two templates share both title and
// category, the first in the store's order is taken. A failure of the store passes through to the
// caller, and both callers catch it.
std::optional<TaskTemplate> TaskDialog::find_template(const QString& text) const {
    for (TaskTemplate& candidate : context_.db.get_templates()) {
        if (display_text(candidate) == text) return std::move(candidate);
    }
    return std::nullopt;
}

void TaskDialog::load_templates() {
    std::vector<TaskTemplate> templates;
    try {
        // Read before the box is touched, so a failure leaves the old entries and the choice as
        // they were.
        templates = context_.db.get_templates();
    } catch (const std::exception& failure) {
        context_.show_store_error(failure);
        return;
    }
    // Remembered as text, since an index could point at another entry after the refill. It has to
    // be read before clear empties the box.
    const QString chosen = template_box_->currentText();
    template_box_->clear();
    for (const TaskTemplate& source : templates) template_box_->addItem(display_text(source));
    // A refill chooses nothing by itself; the user picks from the list.
    template_box_->setCurrentIndex(chosen.isEmpty() ? -1 : template_box_->findText(chosen));
    empty_catalog_hint_->setVisible(templates.empty());
}

// Going back to a single task hides the section but keeps the choice in the box; template_chosen
// asks the radio first, so that leftover has no effect on saving. The catalogue is read anew
// whenever the section is shown.
void TaskDialog::on_type_change() {
    if (type_template_->isChecked()) {
        template_section_->show();
        load_templates();
    } else {
        template_section_->hide();
    }
}

// Copies the chosen template into the form. The due date and the person are left alone, and a
// template without a priority or category leaves the current one standing.
void TaskDialog::on_template_select() {
    const QString text = template_box_->currentText();
    if (text.isEmpty()) return;
    std::optional<TaskTemplate> source;
    try {
        source = find_template(text);
    } catch (const std::exception& failure) {
        context_.show_store_error(failure);
        return;
    }
    if (!source) return;

    title_entry_->setText(QString::fromStdString(source->title));
    description_edit_->setPlainText(QString::fromStdString(source->description.value_or("")));
    if (source->priority) {
        const QString priority = QString::fromStdString(*source->priority);
        for (QAbstractButton* radio : priority_group_->buttons())
            radio->setChecked(radio->text() == priority);
    }
    if (source->category_name) {
        const int index = category_box_->findText(QString::fromStdString(*source->category_name));
        if (index >= 0) category_box_->setCurrentIndex(index);
    }
    // Ticking the box also shows the repeat section, through the connection made in build.
    recurring_check_->setChecked(true);
    // -1 covers both a template without a rule and one whose rule the box does not list; either
    // way the rule becomes monthly.
    const int rule_index =
        source->recurrence_rule ? rule_box_->findText(QString::fromStdString(*source->recurrence_rule)) : -1;
    rule_box_->setCurrentText(rule_index >= 0 ? rule_box_->itemText(rule_index) : from_code(RULE_MONTHLY));
    interval_entry_->setText(source->recurrence_interval ? QString::number(*source->recurrence_interval)
                                                         : QStringLiteral("1"));
    // No call of update_repeat_basis is needed: setting the rule and interval above already passes
    // them on through their change signals, and an unchanged value has been passed on before.
    repeat_editor_->load(source->recurrence_detail);
}

void TaskDialog::create_new_template_from_task_dialog() {
    // The new dialog gets this dialog's parent, not this dialog. A null result means there is
    // nothing to connect to.
    auto* dialog = TemplateDialog::open(context_, std::nullopt, std::nullopt, parentWidget());
    if (!dialog) return;
    // With this as the context object, the connection ends when this dialog is destroyed, so a
    // later save over there cannot call into it. The list is refilled first, then the signal is
    // passed on to whoever listens here.
    connect(dialog, &TemplateDialog::saved, this, [this](bool edited) {
        load_templates();
        emit template_saved(edited);
    });
}

// The order of the tests matters: type_template_ is null for an existing task and must be checked
// before it is used. With the catalogue type selected but no entry picked, this is false and the
// form is saved as typed.
bool TaskDialog::template_chosen() const {
    return !is_edit() && type_template_ && type_template_->isChecked() &&
           !template_box_->currentText().isEmpty();
}

// Has to run on each way out of a save that leaves the dialog open. Otherwise save_task would
// return at once on the next click and the button would stay disabled.
void TaskDialog::reset_saving() {
    saving_in_progress = false;
    if (save_button_) save_button_->setEnabled(true);
}

// The flag turns away a second call while the first is still running. It is not cleared after
// success, because finish closes the dialog.
void TaskDialog::save_task() {
    if (saving_in_progress) return;
    saving_in_progress = true;
    if (save_button_) {
        save_button_->setEnabled(false);
        // Painted now: the store call below keeps the event loop from doing it.
        save_button_->repaint();
    }
    if (template_chosen()) {
        save_from_template();
    } else {
        save_form();
    }
}

// Of the form, only the chosen entry and the due date are used here; the rest of the new task
// comes from the template's id.
void TaskDialog::save_from_template() {
    const auto fail = [this](const std::exception& failure) {
        reset_saving();
        context_.show_store_error(failure);
    };
    std::optional<TaskTemplate> source;
    try {
        // Looked up again by its text, since the template may have been changed or deleted after
        // it was picked.
        source = find_template(template_box_->currentText());
    } catch (const std::exception& failure) {
        fail(failure);
        return;
    }
    if (!source) {
        reset_saving();
        return;
    }
    // A date typed into the form wins over the template's reminder offset.
    std::string due_date = due_date_entry_->text().trimmed().toStdString();
    // A blank due date becomes today plus the template's default_days_before_reminder: with 7 the
    // task is due a week from today, with no value it is due today.
    try {
        // Absurd reminder days fail here with a message instead of escaping the slot.
        if (due_date.empty())
            due_date =
                format_date(add_days(clock::today(), source->default_days_before_reminder.value_or(0)));
        // The lambda holds references to locals, so it is valid only while this function runs.
        context_.history.perform(context_.history.name("undo_task_from_template", source->title),
                                 [&] { context_.db.create_task_from_template(source->id, due_date); });
    } catch (const std::exception& failure) {
        fail(failure);
        return;
    }
    context_.prompts.info(context_.tq("msg_success"),
                          context_.tq("msg_obligation_added", {{"title", source->title}}));
    finish();
}

// Checks the input from top to bottom and stops at the first refusal, before anything is stored.
// The form keeps its contents, so the user can correct the field and save again.
void TaskDialog::save_form() {
    const auto refuse = [this](const QString& message) {
        reset_saving();
        context_.prompts.error(context_.tq("msg_error"), message);
    };
    // Trimmed before the test, so a title made only of spaces counts as empty.
    const std::string title = title_entry_->text().trimmed().toStdString();
    if (title.empty()) {
        refuse(context_.tq("msg_task_title_required"));
        return;
    }
    const std::string description = description_edit_->toPlainText().trimmed().toStdString();
    // Not parsed here. If the store call throws over it, the catch at the end shows the message
    // and leaves the form open.
    const std::string due_text = due_date_entry_->text().trimmed().toStdString();
    std::string priority(PRIORITY_NORMAL);
    if (QAbstractButton* checked = priority_group_->checkedButton()) {
        priority = checked->text().toStdString();
    } else if (task_ && task_->priority) {
        // A stored priority outside the three codes is kept as it was.
        priority = *task_->priority;
    }
    const QString na = context_.tq("label_na");
    std::optional<std::int64_t> category_id;
    // The box holds names only, so the id is looked up in the list that filled it. With equal
    // names the first one's id is used.
    if (category_box_->currentText() != na)
        category_id = form::first_id_named(categories_, category_box_->currentText());
    std::optional<std::int64_t> person_id;
    if (person_box_->currentText() != na)
        person_id = form::first_id_named(people_, person_box_->currentText());

    const bool is_recurring = recurring_check_->isChecked();
    std::optional<std::string> rule;
    // A single task is stored with interval 1. Its interval field is not even read, so leftover
    // text there cannot block the save.
    std::int64_t interval = 1;
    if (is_recurring) {
        rule = rule_box_->currentText().toStdString();
        const auto typed = form::parse_whole_number(interval_entry_->text());
        if (!typed) {
            refuse(context_.tq("msg_whole_number_required"));
            return;
        }
        // The next occurrence has to fall after the current one.
        if (*typed < 1) {
            refuse(context_.tq("msg_interval_min_one"));
            return;
        }
        interval = *typed;
    }
    // A single task keeps no detail, whatever the hidden section holds.
    std::optional<std::string> detail;
    if (is_recurring) {
        // A refusal text means that the section's input cannot be stored. A reading without one
        // may still have no detail, which is a valid answer.
        RepeatEditor::Reading reading = repeat_editor_->read();
        if (!reading.refusal.isEmpty()) {
            refuse(reading.refusal);
            return;
        }
        detail = std::move(reading.detail);
    }

    std::optional<std::int64_t> reminder_days;
    // -1, shown as the default text, leaves the value unset; 0 and above are stored as they are.
    if (reminder_days_spin_->value() >= 0) reminder_days = reminder_days_spin_->value();

    TaskEdit task;
    task.title = title;
    task.description = description;
    if (!due_text.empty()) task.due_date = due_text;
    task.priority = priority;
    task.category_id = category_id;
    task.person_id = person_id;
    task.is_recurring = is_recurring;
    task.recurrence_rule = rule;
    task.recurrence_interval = interval;
    task.recurrence_detail = detail;
    task.reminder_days = reminder_days;
    try {
        // Decides between adding and the plain success message further down. It starts true for a
        // new task and becomes true for an edited one when the user agrees to save it anew.
        bool stored_as_new = !task_;
        if (task_) {
            // perform hands back the lambda's result, so false here means that update_task found
            // nothing to update.
            const bool updated =
                context_.history.perform(context_.history.name("undo_task_edited", title),
                                         [&] { return context_.db.update_task(task_->id, task); });
            if (!updated) {
                // Deleted elsewhere while the dialog was open: the input stays
                // until the user says what becomes of it.
                if (!context_.prompts.ask_yes_no(context_.tq("msg_confirm"),
                                                 context_.tq("msg_task_missing_save_as_new"))) {
                    // The answer no returns to the open form with everything still in it, ready
                    // for another attempt.
                    reset_saving();
                    return;
                }
                stored_as_new = true;
            }
        }
        // Not an else branch of the update: an edited task that has vanished from the store
        // arrives here too and is added from the same TaskEdit.
        if (stored_as_new) {
            context_.history.perform(context_.history.name("undo_task_added", title),
                                     [&] { context_.db.add_task(task); });
            context_.prompts.info(context_.tq("msg_success"), context_.tq("msg_task_created_success"));
        } else {
            context_.prompts.info(context_.tq("msg_success"), context_.tq("msg_task_updated_success"));
        }
    } catch (const std::exception& failure) {
        refuse(QString::fromStdString(failure_text(failure, context_.loc)));
        return;
    }
    finish();
}

// The common end of both ways of saving, reached only after the store call has succeeded and the
// user has been told.
void TaskDialog::finish() {
    close();
}

}  // namespace lumiro
