#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <optional>
#include <string>

#include "core/base/clock.h"
#include "core/rules/recurrence.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;

namespace lumiro {

class DatePickerButton;
class Localization;

// The line that sums up a stored rule in the interface language; a detail
// that does not parse reads "(unreadable rule)". An interval below 1 reads
// as 1, as the dialogs show it.
QString rule_summary(const std::string& freq, std::optional<std::int64_t> interval,
                     const std::optional<std::string>& detail, const Localization& loc);

// The "Repeat" section of the task and template dialogs: on which day an
// occurrence falls, what a weekend does to it and when the series ends,
// with a one-line summary and the next five due dates. The frequency and
// interval stay in the dialog's own fields, which tell this section about
// every change through set_basis.
class RepeatEditor : public QWidget {
    Q_OBJECT

public:
    RepeatEditor(const Localization& loc, QWidget* parent);

    // Shows a stored detail. Until the user changes something in this
    // section, read() gives back exactly this text, readable or not.
    void load(const std::optional<std::string>& stored);

    // The rule and interval the dialog holds (none while the interval cannot
    // be read) and the first due date of the preview (none while there is no
    // due date: the preview then shows no dates).
    void set_basis(const std::string& freq, std::optional<std::int64_t> interval,
                   const std::optional<Date>& first);

    // What to store: the detail text (none for no detail), or the message
    // that refuses the input.
    struct Reading {
        std::optional<std::string> detail;
        QString refusal;
    };
    Reading read() const;

    // The fields in the order they are drawn, for the dialog's Tab chain.
    QList<QWidget*> tab_fields() const;

private:
    enum Preset { kNone, kMonthDay, kLastDay, kNthWeekday, kLastWorkingDay, kAsStored };
    enum Ending { kNever, kAfter, kOnDate };

    QString tq(const char* key) const;
    void build();
    void fill(const RuleDetail& detail);
    // The day parts of the chosen preset, added to `detail`.
    void add_days(RuleDetail& detail) const;
    // The detail as far as the fields can be read, for the summary and preview.
    RuleDetail draft() const;
    void user_changed();
    void refresh();
    void relabel_ordinals();

    const Localization& loc_;
    std::optional<std::string> stored_;
    // The stored detail when it parsed, so that its day parts survive a
    // change of the shift or the end even when no preset can show them.
    std::optional<RuleDetail> stored_detail_;
    bool changed_ = false;
    bool filling_ = false;

    std::string freq_ = "MONTHLY";
    std::optional<std::int64_t> interval_ = 1;
    std::optional<Date> first_;

    QPointer<QComboBox> preset_box_;
    QPointer<QSpinBox> day_spin_;
    QPointer<QComboBox> ordinal_box_;
    QPointer<QComboBox> weekday_box_;
    QPointer<QComboBox> shift_box_;
    QPointer<QComboBox> ends_box_;
    QPointer<QLineEdit> count_entry_;
    QPointer<QLabel> count_unit_;
    QPointer<QLineEdit> until_entry_;
    QPointer<DatePickerButton> until_button_;
    QPointer<QLabel> summary_label_;
    QPointer<QLabel> preview_label_;
};

}  // namespace lumiro
