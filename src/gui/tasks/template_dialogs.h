#pragma once

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/base/records.h"
#include "gui/common/dialog_context.h"

class QButtonGroup;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace lumiro {

class RepeatEditor;

// The new-template and edit-template dialogs: the same fields, different
// captions, defaults and ways of saving. Without a template it is the new one.
class TemplateDialog : public QWidget {
    Q_OBJECT

public:
    TemplateDialog(const DialogContext& context, std::optional<TaskTemplate> edited,
                   std::optional<std::int64_t> preset_category, std::vector<Category> categories,
                   std::vector<Person> people, QWidget* parent);

    // Reads the categories and people it offers and shows the dialog; nothing
    // when that read fails, whose failure has then been shown.
    static TemplateDialog* open(const DialogContext& context, std::optional<TaskTemplate> edited,
                                std::optional<std::int64_t> preset_category, QWidget* parent);

    void save();

signals:
    // After a successful save, once the window has closed.
    void saved(bool edited);

private:
    // What the form holds, read and checked: the template as the store creates it.
    using Values = NewTemplate;

    void build(std::optional<std::int64_t> preset_category);
    std::optional<Values> collect();
    void insert_template(const Values& values);
    void update_template(const Values& values);
    bool is_edit() const { return edited_.has_value(); }
    // Tells the repeat section the rule and interval the form holds now.
    void update_repeat_basis();

    DialogContext context_;
    std::optional<TaskTemplate> edited_;
    // Read once at opening; chosen names are looked up in these same lists.
    std::vector<Category> categories_;
    std::vector<Person> people_;

    QPointer<QLineEdit> title_entry_;
    QPointer<QPlainTextEdit> description_edit_;
    QPointer<QComboBox> category_box_;
    QPointer<QButtonGroup> priority_group_;
    QPointer<QComboBox> rule_box_;
    QPointer<QLineEdit> interval_entry_;
    QPointer<RepeatEditor> repeat_editor_;
    QPointer<QLineEdit> reminder_entry_;
    QPointer<QComboBox> person_box_;
};

}  // namespace lumiro
