#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>
#include <vector>

#include "core/base/records.h"
#include "gui/common/dialog_context.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QRadioButton;

namespace lumiro {

class DatePickerButton;
class RepeatEditor;

// The dialog that creates a task by hand or from a template, and edits one.
// Everything it needs lives here and goes away with the window.
class TaskDialog : public QWidget {
    Q_OBJECT

public:
    // A task means edit; none means a new task.
    TaskDialog(const DialogContext& context, std::optional<Task> task, std::vector<Category> categories,
               std::vector<Person> people, QWidget* parent);

    // Runs on every change of the task type of a new task.
    void on_type_change();
    // Runs when a template is chosen in the chooser.
    void on_template_select();
    void create_new_template_from_task_dialog();
    void save_task();

signals:
    // A template made from this dialog was stored.
    void template_saved(bool edited);

private:
    void build();
    void build_type_section(QWidget* body);
    void build_template_section(QWidget* body);
    void fill_form();
    void reset_saving();
    // Tells the repeat section the rule, interval and due date the form holds now.
    void update_repeat_basis();
    // Loads the templates into the chooser, keeping the chosen text while it is still offered.
    void load_templates();
    QString display_text(const TaskTemplate& source) const;
    // The first template of a fresh list whose display text is this text.
    std::optional<TaskTemplate> find_template(const QString& text) const;
    void save_from_template();
    void save_form();
    // Closes the window and says a task was stored.
    void finish();
    bool is_edit() const { return task_.has_value(); }
    bool template_chosen() const;

    DialogContext context_;
    std::optional<Task> task_;
    // Read once at opening; chosen names are looked up in these same lists.
    std::vector<Category> categories_;
    std::vector<Person> people_;
    bool saving_in_progress = false;

    QPointer<QRadioButton> type_single_;
    QPointer<QRadioButton> type_template_;
    QPointer<QWidget> template_section_;
    QPointer<QComboBox> template_box_;
    QPointer<QPushButton> new_template_button_;
    QPointer<QLabel> empty_catalog_hint_;
    QPointer<QLineEdit> title_entry_;
    QPointer<QPlainTextEdit> description_edit_;
    QPointer<QLineEdit> due_date_entry_;
    QPointer<DatePickerButton> date_button_;
    // Days before the due date the reminder names the task; its lowest value means the setting's default.
    QPointer<QSpinBox> reminder_days_spin_;
    QPointer<QButtonGroup> priority_group_;
    QPointer<QComboBox> category_box_;
    QPointer<QComboBox> person_box_;
    QPointer<QCheckBox> recurring_check_;
    QPointer<QComboBox> rule_box_;
    QPointer<QLineEdit> interval_entry_;
    QPointer<RepeatEditor> repeat_editor_;
    QPointer<QPushButton> save_button_;
};

}  // namespace lumiro
