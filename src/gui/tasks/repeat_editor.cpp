/*
 * Edits the detail of a repeat rule, that is its days, weekend shift and end, and shows it in
 * words with the next dates. load() puts a stored detail into the fields through fill(), and
 * set_basis() supplies the frequency, interval and first date the preview needs. A change by the
 * user leads through user_changed() to refresh(), which builds the detail from the fields with
 * draft(). read() uses the same draft, but hands back the stored text unchanged as long as nothing
 * was edited. fill(), add_days() and refresh() rely on the order of the entries in the boxes.
 */
#include "gui/tasks/repeat_editor.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QStringList>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <iterator>
#include <utility>
#include <vector>

#include "core/store/database.h"
#include "core/texts/localization.h"
#include "gui/common/date_picker.h"
#include "gui/common/form_widgets.h"
#include "gui/common/theme.h"

namespace lumiro {
namespace {

// Runs parallel to kOrdinalKeys; -1 counts from the end of the month. An ordinal not listed here,
// such as 5, has no entry in the box, so fill() shows such a rule as stored.
constexpr int kOrdinals[] = {1, 2, 3, 4, -1};
constexpr const char* kOrdinalKeys[] = {"repeat_ordinal_1", "repeat_ordinal_2", "repeat_ordinal_3",
                                        "repeat_ordinal_4", "repeat_ordinal_last"};
constexpr const char* kShortDayKeys[] = {"day_monday", "day_tuesday",  "day_wednesday", "day_thursday",
                                         "day_friday", "day_saturday", "day_sunday"};

// Indexed by weekday minus one, with Monday as 1 and Sunday as 7.
constexpr const char* kWeekdayKeys[] = {
    "rule_weekday_monday", "rule_weekday_tuesday",  "rule_weekday_wednesday", "rule_weekday_thursday",
    "rule_weekday_friday", "rule_weekday_saturday", "rule_weekday_sunday"};

// Pairs of ordinal and weekday; the ordinal 0 stands for every such weekday, here Monday to
// Friday. Together with the set position -1 they give the last working day. The list is in sorted
// order because fill() compares it with a sorted copy.
const std::vector<std::pair<int, int>> kWorkingDays = {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}};

QString tr_key(const Localization& loc, const char* key) {
    return QString::fromStdString(loc.t(key));
}

// Serbian ordinals agree with the weekday, and sreda, subota and nedelja are
// feminine; the other languages give both forms the same text.
bool feminine_weekday(int weekday) {
    return weekday == 3 || weekday == 6 || weekday == 7;
}

// As wide as the longest of these texts and no wider: the captions differ a
// lot in length between the languages.
void fit_width(QComboBox* box, const QStringList& texts) {
    // Measured with the font the box has now, so a font set later would no longer fit the width.
    const QFontMetrics metrics(box->font());
    int widest = 0;
    for (const QString& text : texts) widest = std::max(widest, metrics.horizontalAdvance(text));
    box->setFixedWidth(widest + 36);
}

void fit_to_items(QComboBox* box) {
    QStringList texts;
    for (int i = 0; i < box->count(); ++i) texts << box->itemText(i);
    fit_width(box, texts);
}

// Keeps three cases apart: no stored text gives an empty detail, readable text its detail, and
// unreadable text nothing.
std::optional<RuleDetail> parsed(const std::optional<std::string>& stored) {
    if (!stored) return RuleDetail{};
    return parse_rule_detail(*stored);
}

// libical cannot combine some days with some frequencies (a day of the
// month on a weekly rule); such a task repeats as if it had no detail.
bool unusable(const Date& first, std::string_view freq, std::int64_t interval,
              const std::optional<RuleDetail>& detail) {
    // Found out by computing one occurrence; a rule without a detail is never unusable.
    return detail && next_occurrence(first, freq, interval, *detail).unusable;
}

// A missing interval, 0 and negative numbers all become 1; 2 stays 2.
std::int64_t at_least_one(std::optional<std::int64_t> interval) {
    return std::max<std::int64_t>(1, interval.value_or(1));
}

}  // namespace

// Puts a stored rule into words without an editor. No first date is known here, so today stands in
// for it when the rule is tried.
QString rule_summary(const std::string& freq, std::optional<std::int64_t> interval,
                     const std::optional<std::string>& detail, const Localization& loc) {
    std::optional<RuleDetail> readable = parsed(detail);
    if (!readable) return tr_key(loc, "rule_unreadable");
    // An empty detail is the same as none, so the plain rule is described.
    if (readable->empty()) readable.reset();
    try {
        if (unusable(clock::today(), freq, at_least_one(interval), readable))
            return tr_key(loc, "repeat_unusable");
        return QString::fromStdString(describe_rule(freq, at_least_one(interval), readable, loc));
    } catch (const std::exception&) {
        // A rule the summary cannot put into words still works; the cell stays empty.
        return {};
    }
}

// The fields must exist before refresh() reads them.
RepeatEditor::RepeatEditor(const Localization& loc, QWidget* parent)
    : QWidget(parent), loc_(loc), first_(clock::today()) {
    setObjectName(QStringLiteral("repeat_editor"));
    build();
    refresh();
}

QString RepeatEditor::tq(const char* key) const {
    return tr_key(loc_, key);
}

void RepeatEditor::build() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    // The captions in a column of their own, so both rows start their fields together.
    auto* grid = new QGridLayout();
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(5);
    grid->setVerticalSpacing(6);
    layout->addLayout(grid);
    QLabel* row_caption = nullptr;
    // Adds a caption and an empty line of fields beside it. row_caption keeps the latest caption,
    // so that its buddy can be set once the first field of that line exists.
    const auto row = [&](const char* caption_key) {
        const int at = grid->rowCount();
        row_caption = form::caption(tq(caption_key), this, 10, false);
        grid->addWidget(row_caption, at, 0);
        auto* line = new QHBoxLayout();
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(5);
        grid->addLayout(line, at, 1);
        return line;
    };

    QHBoxLayout* day_row = row("repeat_day_label");
    preset_box_ = form::choice(this, "repeat_preset", 0);
    row_caption->setBuddy(preset_box_);
    // The order is that of the preset constants, because fill(), add_days() and refresh() compare
    // them with the index of the box.
    QStringList presets;
    for (const char* key : {"repeat_preset_none", "repeat_preset_month_day", "repeat_preset_last_day",
                            "repeat_preset_nth_weekday", "repeat_preset_last_working_day"})
        presets << tq(key);
    preset_box_->addItems(presets);
    // The entry for a detail no preset shows comes and goes with what is loaded.
    fit_width(preset_box_, presets + QStringList{tq("repeat_preset_as_stored")});
    day_row->addWidget(preset_box_);
    day_spin_ = new QSpinBox(this);
    day_spin_->setObjectName(QStringLiteral("repeat_day"));
    day_spin_->setAccessibleName(tq("repeat_preset_month_day"));
    day_spin_->setFont(theme::arial(10));
    day_spin_->setRange(1, 31);
    day_row->addWidget(day_spin_);
    ordinal_box_ = form::choice(this, "repeat_ordinal", 0);
    // Named by relabel_ordinals, and wide enough for either form of each word.
    QStringList ordinal_words;
    // The texts stay empty for now; the ordinal itself is the item's data, which add_days() reads
    // and fill() searches for.
    for (std::size_t i = 0; i < std::size(kOrdinals); ++i) {
        ordinal_box_->addItem(QString(), kOrdinals[i]);
        ordinal_words << tq(kOrdinalKeys[i]) << tq((std::string(kOrdinalKeys[i]) + "_f").c_str());
    }
    fit_width(ordinal_box_, ordinal_words);
    day_row->addWidget(ordinal_box_);
    weekday_box_ = form::choice(this, "repeat_weekday", 0);
    // The names the summary uses too.
    for (int weekday = 1; weekday <= 7; ++weekday)
        weekday_box_->addItem(tq(kWeekdayKeys[weekday - 1]), weekday);
    fit_to_items(weekday_box_);
    day_row->addWidget(weekday_box_);
    day_row->addStretch(1);

    QHBoxLayout* end_row = row("repeat_shift_label");
    shift_box_ = form::choice(this, "repeat_shift", 0);
    row_caption->setBuddy(shift_box_);
    // The index is cast to and from WeekendShift, so the order must be that of the enum.
    for (const char* key : {"repeat_shift_none", "repeat_shift_next", "repeat_shift_previous"})
        shift_box_->addItem(tq(key));
    fit_to_items(shift_box_);
    end_row->addWidget(shift_box_);
    end_row->addSpacing(10);
    QLabel* ends_caption = form::caption(tq("repeat_ends_label"), this, 10, false);
    end_row->addWidget(ends_caption);
    ends_box_ = form::choice(this, "repeat_ends", 0);
    ends_caption->setBuddy(ends_box_);
    // In the order of kNever, kAfter and kOnDate, which are compared with the index.
    for (const char* key : {"repeat_ends_never", "repeat_ends_after", "repeat_ends_on"})
        ends_box_->addItem(tq(key));
    fit_to_items(ends_box_);
    end_row->addWidget(ends_box_);
    count_entry_ = form::entry(this, "repeat_count", 4, 10);
    count_entry_->setAccessibleName(tq("repeat_count_unit"));
    end_row->addWidget(count_entry_);
    count_unit_ = form::caption(tq("repeat_count_unit"), this, 10, false);
    end_row->addWidget(count_unit_);
    until_entry_ = form::entry(this, "repeat_until", 10, 10);
    until_entry_->setAccessibleName(tq("repeat_until_tooltip"));
    end_row->addWidget(until_entry_);
    until_button_ = new DatePickerButton(until_entry_, locale_for_language(loc_.language), this);
    until_button_->setObjectName(QStringLiteral("repeat_until_button"));
    until_button_->setAccessibleName(tq("a11y_pick_date"));
    until_button_->setToolTip(tq("repeat_until_tooltip"));
    end_row->addWidget(until_button_);
    end_row->addStretch(1);
    grid->setColumnStretch(1, 1);

    summary_label_ = form::caption(QString(), this, 10, true);
    summary_label_->setObjectName(QStringLiteral("repeat_summary"));
    summary_label_->setWordWrap(true);
    layout->addWidget(summary_label_);
    preview_label_ = form::caption(QString(), this, 9, false);
    preview_label_->setObjectName(QStringLiteral("repeat_preview"));
    preview_label_->setWordWrap(true);
    preview_label_->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(theme::kQuietText)));
    layout->addWidget(preview_label_);

    // Connected only after the boxes are filled: the first item added to an empty box changes its
    // index, which would count as an edit by the user.
    const auto on_change = [this] { user_changed(); };
    for (QComboBox* box :
         {preset_box_.data(), ordinal_box_.data(), weekday_box_.data(), shift_box_.data(), ends_box_.data()})
        connect(box, &QComboBox::currentIndexChanged, this, on_change);
    connect(day_spin_, &QSpinBox::valueChanged, this, on_change);
    // The calendar writes its day with setText, so every change of the text counts.
    for (QLineEdit* entry : {count_entry_.data(), until_entry_.data()})
        connect(entry, &QLineEdit::textChanged, this, on_change);
}

// In the order of the rows, including the fields that are hidden at the moment.
QList<QWidget*> RepeatEditor::tab_fields() const {
    return {preset_box_, day_spin_,    ordinal_box_, weekday_box_, shift_box_,
            ends_box_,   count_entry_, until_entry_, until_button_};
}

// Unreadable text fills the fields with defaults, while stored_detail_ stays empty so that
// refresh() can say so. The text itself is kept, and read() returns it as it was until the user
// changes something.
void RepeatEditor::load(const std::optional<std::string>& stored) {
    stored_ = stored;
    stored_detail_ = parsed(stored);
    // Cleared before refresh(), which would otherwise show the draft from the fields instead of
    // the stored detail.
    changed_ = false;
    fill(stored_detail_.value_or(RuleDetail{}));
    refresh();
}

// Finds the preset that expresses the stored days exactly and falls back to the "as stored" entry
// for all others, so that no part of a rule is lost by showing it in simpler fields.
void RepeatEditor::fill(const RuleDetail& detail) {
    // The setters below send the same signals as the user's edits; with this flag user_changed()
    // ignores them.
    filling_ = true;
    // A detail no preset shows is offered as it was stored.
    if (preset_box_->count() > kAsStored) preset_box_->removeItem(kAsStored);
    // Start values for the fields that the chosen preset does not use, so nothing remains from the
    // detail loaded before.
    day_spin_->setValue(1);
    ordinal_box_->setCurrentIndex(0);
    weekday_box_->setCurrentIndex(0);

    const bool no_month_days = detail.month_days.empty();
    const bool no_weekdays = detail.weekdays.empty();
    const bool no_positions = detail.set_positions.empty();
    // Sorted as a copy, so a working-day rule is recognised in whatever order its weekdays were
    // stored.
    std::vector<std::pair<int, int>> weekdays = detail.weekdays;
    std::sort(weekdays.begin(), weekdays.end());
    int preset = kAsStored;
    // Months are no preset's: a rule naming them keeps them.
    if (!detail.months.empty()) {
    } else if (no_month_days && no_weekdays && no_positions) {
        preset = kNone;
    } else if (no_weekdays && no_positions && detail.month_days.size() == 1) {
        const int day = detail.month_days.front();
        // The month day -1 is the last day of the month. Others below 1, such as -2, have no field
        // and stay as stored.
        if (day == -1) {
            preset = kLastDay;
        } else if (day >= 1 && day <= 31) {
            preset = kMonthDay;
            day_spin_->setValue(day);
        }
    } else if (no_month_days && no_positions && weekdays.size() == 1) {
        const auto [ordinal, weekday] = weekdays.front();
        // The pair (-1, 5) gives "last" and Friday, so the preset is the weekday one. The pair (0,
        // 3), every Wednesday, finds no ordinal, and the rule stays as stored.
        const int ordinal_index = ordinal_box_->findData(ordinal);
        const int weekday_index = weekday_box_->findData(weekday);
        if (ordinal_index >= 0 && weekday_index >= 0) {
            preset = kNthWeekday;
            ordinal_box_->setCurrentIndex(ordinal_index);
            weekday_box_->setCurrentIndex(weekday_index);
        }
    } else if (no_month_days && weekdays == kWorkingDays && detail.set_positions == std::vector<int>{-1}) {
        preset = kLastWorkingDay;
    }
    // Added behind the five fixed presets, so it gets index 5, which must be the value of
    // kAsStored. It has to be there before the index is set.
    if (preset == kAsStored) preset_box_->addItem(tq("repeat_preset_as_stored"));
    preset_box_->setCurrentIndex(preset);

    shift_box_->setCurrentIndex(static_cast<int>(detail.shift));
    count_entry_->setText(detail.count ? QString::number(*detail.count) : QString());
    until_entry_->setText(detail.until ? QString::fromStdString(format_date(*detail.until)) : QString());
    // A detail that has both a count and an end date is shown by its count.
    ends_box_->setCurrentIndex(detail.count ? kAfter : detail.until ? kOnDate : kNever);
    filling_ = false;
}

// Called for the fields outside this editor. It does not count as a change of the detail, so
// read() still returns the stored text after a new frequency alone.
void RepeatEditor::set_basis(const std::string& freq, std::optional<std::int64_t> interval,
                             const std::optional<Date>& first) {
    freq_ = freq;
    interval_ = interval;
    first_ = first;
    refresh();
}

// Writes only the parts that say which days are meant; draft() adds the rest. Without a preset
// nothing is written and the plain frequency decides.
void RepeatEditor::add_days(RuleDetail& detail) const {
    switch (preset_box_->currentIndex()) {
        case kMonthDay:
            detail.month_days = {day_spin_->value()};
            break;
        case kLastDay:
            detail.month_days = {-1};
            break;
        case kNthWeekday:
            detail.weekdays = {{ordinal_box_->currentData().toInt(), weekday_box_->currentData().toInt()}};
            break;
        case kLastWorkingDay:
            detail.weekdays = kWorkingDays;
            detail.set_positions = {-1};
            break;
        case kAsStored:
            // Copied from what was loaded, because the fields cannot show these parts. The user
            // can thus change the shift or the end of such a rule and keep its days.
            if (stored_detail_) {
                detail.months = stored_detail_->months;
                detail.month_days = stored_detail_->month_days;
                detail.weekdays = stored_detail_->weekdays;
                detail.set_positions = stored_detail_->set_positions;
            }
            break;
        default:
            break;
    }
}

// Builds the detail from the fields as they are now, even half typed. An invalid count or date is
// simply left out; the preview can go on without it, and read() recognises the gap as an error.
RuleDetail RepeatEditor::draft() const {
    RuleDetail detail;
    add_days(detail);
    // Dates the series leaves out (another program's EXDATE) stay left out.
    if (stored_detail_) detail.excluded = stored_detail_->excluded;
    detail.shift = static_cast<WeekendShift>(shift_box_->currentIndex());
    if (ends_box_->currentIndex() == kAfter) {
        const auto count = form::parse_whole_number(count_entry_->text());
        // A count of 0 stays unset, as does text that is not a whole number.
        if (count && *count >= 1) detail.count = *count;
    } else if (ends_box_->currentIndex() == kOnDate) {
        try {
            detail.until = Database::parse_date(std::string_view(until_entry_->text().toStdString()));
        } catch (const std::exception&) {
            // Still being typed; the preview runs without an end meanwhile.
        }
    }
    return detail;
}

// Returns the text to store, or a message for the user when the chosen end is not valid. Neither
// of the two means that the rule has no detail.
RepeatEditor::Reading RepeatEditor::read() const {
    if (!changed_) return {stored_, {}};
    RuleDetail detail = draft();
    // An end was chosen but the draft has none: with "0" as the count, the rule would otherwise be
    // stored without an end.
    if (ends_box_->currentIndex() == kAfter && !detail.count) return {{}, tq("msg_repeat_count_invalid")};
    if (ends_box_->currentIndex() == kOnDate && !detail.until) return {{}, tq("msg_repeat_until_invalid")};
    std::string text = format_rule_detail(detail);
    if (text.empty()) return {};
    // Stored only when it reads back: a count or a year beyond what the
    // rules allow would otherwise be kept as an unreadable rule.
    if (!parse_rule_detail(text))
        return {{}, tq(detail.count ? "msg_repeat_count_invalid" : "msg_repeat_until_invalid")};
    return {std::move(text), {}};
}

void RepeatEditor::user_changed() {
    if (filling_) return;
    changed_ = true;
    refresh();
}

// Switches all ordinals to the form the chosen weekday needs: Wednesday is 3, so the keys ending
// in "_f" are used. Only texts change, not the index, so the connected signal stays quiet and
// refresh() is not called again.
void RepeatEditor::relabel_ordinals() {
    const bool feminine = feminine_weekday(weekday_box_->currentData().toInt());
    for (int i = 0; i < ordinal_box_->count(); ++i) {
        const std::string key = std::string(kOrdinalKeys[i]) + (feminine ? "_f" : "");
        ordinal_box_->setItemText(i, tq(key.c_str()));
    }
}

// Brings everything visible into line with the fields: which of them show, the rule in words and
// the next dates. It runs after every edit, so text still being typed must not make it fail;
// errors only empty a label or bring up a message.
void RepeatEditor::refresh() {
    const int preset = preset_box_->currentIndex();
    day_spin_->setVisible(preset == kMonthDay);
    ordinal_box_->setVisible(preset == kNthWeekday);
    weekday_box_->setVisible(preset == kNthWeekday);
    const int ending = ends_box_->currentIndex();
    count_entry_->setVisible(ending == kAfter);
    count_unit_->setVisible(ending == kAfter);
    until_entry_->setVisible(ending == kOnDate);
    until_button_->setVisible(ending == kOnDate);
    relabel_ordinals();

    // A detail the user has not touched is shown as it is stored, so an
    // unreadable one says so instead of passing for the fields' defaults.
    std::optional<RuleDetail> detail = changed_ ? draft() : stored_detail_;
    if (detail && detail->empty()) detail.reset();
    // Without an interval there is no rule to describe, so both labels stay empty.
    if (!interval_) {
        summary_label_->clear();
        preview_label_->clear();
        return;
    }
    bool usable = true;
    try {
        // Asked first: an unreadable detail looks like a missing one to the checks below and would
        // be described as the plain rule.
        if (!changed_ && !stored_detail_) {
            summary_label_->setText(tq("rule_unreadable"));
        } else if (unusable(first_.value_or(clock::today()), freq_, *interval_, detail)) {
            summary_label_->setText(tq("repeat_unusable"));
            usable = false;
        } else {
            summary_label_->setText(
                QString::fromStdString(describe_rule(freq_, *interval_, detail, loc_, first_)));
        }
    } catch (const std::exception&) {
        summary_label_->clear();
    }
    // The preview shows what the program will do, which for a detail it
    // cannot use is the plain rule.
    if (!usable) detail.reset();

    // The summary can do without a first date, but the dates of the series need one to count from.
    if (!first_) {
        preview_label_->setText(tq("repeat_no_first_date"));
        return;
    }
    QStringList dates;
    try {
        for (const Date& date : upcoming_dates(*first_, freq_, *interval_, detail, 5)) {
            // The ISO number runs from 1 for Monday to 7 for Sunday, so a Sunday takes the key at
            // index 6.
            const auto weekday = std::chrono::weekday(std::chrono::sys_days(date)).iso_encoding();
            dates << tq(kShortDayKeys[weekday - 1]) + QLatin1Char(' ') +
                         QString::fromStdString(format_date(date));
        }
    } catch (const std::exception&) {
        // Dates collected before the failure are dropped too, and the label says that there are
        // none.
        dates.clear();
    }
    preview_label_->setText(dates.isEmpty() ? tq("repeat_no_dates")
                                            : tq("repeat_next_label") + QLatin1Char(' ') +
                                                  dates.join(QStringLiteral(" · ")));
}

}  // namespace lumiro
