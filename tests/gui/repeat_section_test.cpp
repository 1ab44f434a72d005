/*
 * Checks the repeat section of the task and template dialogs by working its controls as a user
 * would, then comparing the detail text stored in the database, the summary line and the preview
 * dates. Helpers open a dialog or store a task directly, and find controls by object name and
 * entries by translated text or data value. Tests that save in a loop share one database across
 * their cases, so the saved titles differ from case to case and each lookup finds a single row.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLayout>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <functional>

#include "support/dialog_driver.h"

namespace lumiro {
namespace {
using testing::choose;
using testing::DialogTest;
using testing::part;
using testing::press;
using testing::type_into;

// The repeat section of the task and template dialogs; "today" is Tuesday,
// 10 March 2026.
class RepeatSection : public DialogTest {
protected:
    // Looks the text up in the language in force at the moment of the call, so expectations follow
    // a change of language.
    QString tq(const char* key) const { return QString::fromStdString(h.probe().loc().t(key)); }

    // Leaves the dialog open with the title typed and the recurring box ticked, since the detail
    // is stored for a recurring task only. Returns null when no dialog opened, so callers assert
    // on the result before using it.
    QWidget* new_task(const QString& title) {
        h.app->show_new_task_dialog();
        QWidget* dialog = open_dialog("task_dialog");
        if (!dialog) return nullptr;
        type_into(dialog, "title_entry", title);
        part<QCheckBox>(dialog, "recurring_check")->setChecked(true);
        return dialog;
    }
    QWidget* edit_task(std::int64_t id) {
        h.app->show_edit_task_dialog(id);
        return open_dialog("task_dialog");
    }
    // Writes straight to the database, past the dialog's own checks, so the detail can be text
    // that the dialog itself would not produce. The task repeats monthly from 10 March 2026.
    std::int64_t stored_task(const std::string& title, const std::optional<std::string>& detail) {
        NewTask task;
        task.title = title;
        task.due_date = "2026-03-10";
        task.is_recurring = true;
        task.recurrence_rule = "MONTHLY";
        task.recurrence_detail = detail;
        return h.probe().db().add_task(task);
    }
    // A missing detail comes back as the word NULL, and anything but one matching row as a count
    // such as "rows: 0", so a save that did not happen shows up as a plain mismatch. The title is
    // pasted into the SQL as it stands and must hold no single quote.
    std::string detail_of(const char* table, const std::string& title) const {
        const auto found = rows(std::string("SELECT IFNULL(recurrence_detail, 'NULL') FROM ") + table +
                                " WHERE title = '" + title + "'");
        return found.size() == 1 ? found.front() : "rows: " + std::to_string(found.size());
    }
    static QComboBox* box(QWidget* dialog, const char* name) { return part<QComboBox>(dialog, name); }
    static QString label(QWidget* dialog, const char* name) { return part<QLabel>(dialog, name)->text(); }
    // The ISO dates of the preview, in order.
    static QStringList preview_dates(QWidget* dialog) {
        // The weekday names and other words around the dates are skipped, and a label without
        // dates gives an empty list.
        QStringList dates;
        const QRegularExpression iso(QStringLiteral("\\d{4}-\\d{2}-\\d{2}"));
        for (const auto& match : iso.globalMatch(label(dialog, "repeat_preview"))) dates << match.captured();
        return dates;
    }
    // Picks the entry whose data is `value`, as the user would.
    static void choose_data(QComboBox* combo, int value) {
        // findData gives -1 when no entry holds the value. The assertion then leaves this helper
        // but not the calling test, which goes on with the old choice.
        const int index = combo->findData(value);
        ASSERT_GE(index, 0) << value;
        choose(combo, combo->itemText(index));
    }
};

TEST_F(RepeatSection, EachSettingIsSavedAsItsRulePartsAndOnlyForARecurringTask) {
    // A zero or a null means that the control is left as the dialog opened it.
    struct Case {
        const char* what;
        const char* preset;
        int day;      // on day N
        int ordinal;  // the n-th weekday
        int weekday;
        const char* shift;
        const char* ends;
        const char* ends_text;
        bool recurring;
        const char* stored;
    };
    // Weekday 2 is Tuesday and 5 is Friday, and ordinal -1 is the last one, so -1 with 5 is stored
    // as BYDAY=-1FR. The stored parts keep one order: the days, then the end, then the shift. The
    // count typed as " 4 " is stored without its spaces.
    const Case cases[] = {
        {"no preset", "repeat_preset_none", 0, 0, 0, nullptr, nullptr, nullptr, true, "NULL"},
        {"on day 15", "repeat_preset_month_day", 15, 0, 0, nullptr, nullptr, nullptr, true, "BYMONTHDAY=15"},
        {"last day", "repeat_preset_last_day", 0, 0, 0, nullptr, nullptr, nullptr, true, "BYMONTHDAY=-1"},
        {"second Tuesday", "repeat_preset_nth_weekday", 0, 2, 2, nullptr, nullptr, nullptr, true,
         "BYDAY=2TU"},
        {"last Friday", "repeat_preset_nth_weekday", 0, -1, 5, nullptr, nullptr, nullptr, true, "BYDAY=-1FR"},
        {"last working day", "repeat_preset_last_working_day", 0, 0, 0, nullptr, nullptr, nullptr, true,
         "BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1"},
        {"only the shift", "repeat_preset_none", 0, 0, 0, "repeat_shift_next", nullptr, nullptr, true,
         "X-SHIFT=NEXT"},
        {"everything at once", "repeat_preset_last_day", 0, 0, 0, "repeat_shift_previous",
         "repeat_ends_after", " 4 ", true, "BYMONTHDAY=-1;COUNT=4;X-SHIFT=PREVIOUS"},
        {"until, typed as due dates are", "repeat_preset_none", 0, 0, 0, nullptr, "repeat_ends_on",
         "31.12.2027", true, "UNTIL=20271231"},
        {"a single task", "repeat_preset_last_day", 0, 0, 0, "repeat_shift_next", nullptr, nullptr, false,
         "NULL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget* dialog = new_task(c.what);
        ASSERT_NE(dialog, nullptr);
        choose(box(dialog, "repeat_preset"), tq(c.preset));
        if (c.day) part<QSpinBox>(dialog, "repeat_day")->setValue(c.day);
        if (c.ordinal) choose_data(box(dialog, "repeat_ordinal"), c.ordinal);
        if (c.weekday) choose_data(box(dialog, "repeat_weekday"), c.weekday);
        if (c.shift) choose(box(dialog, "repeat_shift"), tq(c.shift));
        if (c.ends) choose(box(dialog, "repeat_ends"), tq(c.ends));
        if (c.ends_text) {
            type_into(dialog, QString(c.ends) == "repeat_ends_after" ? "repeat_count" : "repeat_until",
                      c.ends_text);
        }
        // Set last, after the section has been filled in. For the single task this unticks the box
        // over a chosen preset and shift, and the NULL expected below shows that neither is
        // stored.
        part<QCheckBox>(dialog, "recurring_check")->setChecked(c.recurring);
        press(dialog, "save_button");
        EXPECT_EQ(detail_of("tasks", c.what), c.stored) << shown_texts().toStdString();
        settle();
    }
}

TEST_F(RepeatSection, AStoredDetailFillsTheSectionAndIsSavedBackByteForByte) {
    struct Case {
        // Serves as the task's title as well as its detail, so each case has its own row.
        const char* stored;
        const char* preset;  // the key of the preset shown
        const char* shift;
        const char* ends;
        const char* ends_text;  // in the count or date entry
        bool unreadable;
    };
    const Case cases[] = {
        // Readable, though not as the program would write it.
        {"count=3;byday=2tu", "repeat_preset_nth_weekday", "repeat_shift_none", "repeat_ends_after", "3",
         false},
        {"BYMONTHDAY=-1;UNTIL=20271231", "repeat_preset_last_day", "repeat_shift_none", "repeat_ends_on",
         "2027-12-31", false},
        // No preset has two days of the month; the section offers them as stored.
        {"BYMONTHDAY=1,15;X-SHIFT=NEXT", "repeat_preset_as_stored", "repeat_shift_next", "repeat_ends_never",
         "", false},
        {"EVERY FULL MOON", "repeat_preset_none", "repeat_shift_none", "repeat_ends_never", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        h.script->shown.clear();
        QWidget* dialog = edit_task(stored_task(c.stored, c.stored));
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(part<QWidget>(dialog, "repeat_editor")->isVisible());
        EXPECT_EQ(box(dialog, "repeat_preset")->currentText(), tq(c.preset));
        EXPECT_EQ(box(dialog, "repeat_shift")->currentText(), tq(c.shift));
        EXPECT_EQ(box(dialog, "repeat_ends")->currentText(), tq(c.ends));
        if (QString(c.ends) == "repeat_ends_after") {
            EXPECT_EQ(part<QLineEdit>(dialog, "repeat_count")->text(), c.ends_text);
        } else if (QString(c.ends) == "repeat_ends_on") {
            EXPECT_EQ(part<QLineEdit>(dialog, "repeat_until")->text(), c.ends_text);
        }
        // Comparing two booleans checks both directions: the unreadable message must appear for
        // "EVERY FULL MOON" and must be absent for the other details.
        EXPECT_EQ(label(dialog, "repeat_summary") == tq("rule_unreadable"), c.unreadable)
            << label(dialog, "repeat_summary").toStdString();

        // Other fields may change; the detail stays exactly as it was written.
        const std::string renamed = std::string(c.stored) + " (renamed)";
        // The new title also proves that the save went through, because the lookup below finds a
        // row only under the changed name.
        type_into(dialog, "title_entry", QString::fromStdString(renamed));
        // The rule is kept apart from the detail, so even a change from monthly to yearly leaves
        // "count=3;byday=2tu" in its lower case and its own order.
        choose(box(dialog, "rule_box"), "YEARLY");
        press(dialog, "save_button");
        EXPECT_EQ(detail_of("tasks", renamed), c.stored) << shown_texts().toStdString();
        settle();
    }
}

TEST_F(RepeatSection, ChangingTheSectionRewritesTheDetailAndKeepsDaysNoPresetShows) {
    struct Case {
        const char* stored;
        const char* ends_after;  // typed after choosing "after"; null chooses a preset instead
        const char* saved;
    };
    // Only the part that was touched changes. An end after 2 is put between the stored days and
    // the shift, and a new preset replaces BYDAY=2TU but keeps COUNT=3. The unreadable text has no
    // parts to keep, so the preset replaces it whole.
    const Case cases[] = {
        {"BYMONTHDAY=1,15;X-SHIFT=NEXT", "2", "BYMONTHDAY=1,15;COUNT=2;X-SHIFT=NEXT"},
        {"EVERY FULL MOON", nullptr, "BYMONTHDAY=-1"},
        {"BYDAY=2TU;COUNT=3", nullptr, "BYMONTHDAY=-1;COUNT=3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        QWidget* dialog = edit_task(stored_task(c.stored, c.stored));
        ASSERT_NE(dialog, nullptr);
        if (c.ends_after) {
            choose(box(dialog, "repeat_ends"), tq("repeat_ends_after"));
            type_into(dialog, "repeat_count", c.ends_after);
        } else {
            choose(box(dialog, "repeat_preset"), tq("repeat_preset_last_day"));
        }
        // Any change in the section makes the rule readable, also where the stored text was not.
        EXPECT_NE(label(dialog, "repeat_summary"), tq("rule_unreadable"));
        press(dialog, "save_button");
        EXPECT_EQ(detail_of("tasks", c.stored), c.saved) << shown_texts().toStdString();
        settle();
    }
}

TEST_F(RepeatSection, SummaryAndPreviewFollowThePresetRuleIntervalEndAndDueDate) {
    QWidget* dialog = new_task("Kirija");
    ASSERT_NE(dialog, nullptr);
    type_into(dialog, "due_date_entry", "2026-03-10");
    // Taken before any setting is made; it is the first summary that later steps must differ from.
    const QString plain = label(dialog, "repeat_summary");
    EXPECT_FALSE(plain.isEmpty());
    EXPECT_EQ(preview_dates(dialog),
              (QStringList{"2026-03-10", "2026-04-10", "2026-05-10", "2026-06-10", "2026-07-10"}));
    // Each date comes with its weekday.
    EXPECT_TRUE(label(dialog, "repeat_preview").contains(tq("day_tuesday") + " 2026-03-10"))
        << label(dialog, "repeat_preview").toStdString();

    // The steps build on one another in a single dialog, so their order matters. new_summary is
    // false where only the due date changes, which moves the preview but leaves the wording alone.
    struct Step {
        const char* what;
        std::function<void()> act;
        QStringList dates;
        bool new_summary = true;
    };
    // The preview begins with the first date of the rule on or after the due date: from 10 March
    // the last day of the month gives 31 March, and from 1 January 2027 it gives 31 January. It
    // lists five dates unless the series ends sooner.
    const Step steps[] = {
        {"last day of the month",
         [&] { choose(box(dialog, "repeat_preset"), tq("repeat_preset_last_day")); },
         {"2026-03-31", "2026-04-30", "2026-05-31", "2026-06-30", "2026-07-31"}},
        {"every second month",
         [&] { type_into(dialog, "interval_entry", "2"); },
         {"2026-03-31", "2026-05-31", "2026-07-31", "2026-09-30", "2026-11-30"}},
        {"a later due date",
         [&] { type_into(dialog, "due_date_entry", "1.1.2027"); },
         {"2027-01-31", "2027-03-31", "2027-05-31", "2027-07-31", "2027-09-30"},
         false},
        {"no due date shows no dates", [&] { type_into(dialog, "due_date_entry", ""); }, {}, false},
        {"ends after two",
         [&] {
             // The step before emptied the due date, so it is typed again to have dates to count.
             // The interval of 2 is still in force, which is why the two dates are two months
             // apart.
             type_into(dialog, "due_date_entry", "2026-03-10");
             choose(box(dialog, "repeat_ends"), tq("repeat_ends_after"));
             type_into(dialog, "repeat_count", "2");
         },
         {"2026-03-31", "2026-05-31"}},
        {"the second Tuesday",
         [&] {
             // Takes back the end and the interval of the earlier steps, so the dates depend on
             // the new preset alone. 10 March is itself the second Tuesday and therefore comes
             // first.
             choose(box(dialog, "repeat_ends"), tq("repeat_ends_never"));
             type_into(dialog, "interval_entry", "1");
             choose(box(dialog, "repeat_preset"), tq("repeat_preset_nth_weekday"));
             choose_data(box(dialog, "repeat_ordinal"), 2);
             choose_data(box(dialog, "repeat_weekday"), 2);
         },
         {"2026-03-10", "2026-04-14", "2026-05-12", "2026-06-09", "2026-07-14"}},
        // A weekly rule has no second Tuesday: the program repeats weekly, and says why.
        {"a weekly rule",
         [&] { choose(box(dialog, "rule_box"), "WEEKLY"); },
         {"2026-03-10", "2026-03-17", "2026-03-24", "2026-03-31", "2026-04-07"}},
    };
    // Holds each different summary seen so far, so a step that must change the wording cannot fall
    // back to an older one unnoticed.
    QStringList summaries{plain};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        EXPECT_EQ(preview_dates(dialog), step.dates) << label(dialog, "repeat_preview").toStdString();
        // An empty list could also come from a blank label, so the message that stands in for the
        // dates is checked too.
        if (step.dates.isEmpty()) {
            EXPECT_EQ(label(dialog, "repeat_preview"), tq("repeat_no_first_date"));
        }
        const QString summary = label(dialog, "repeat_summary");
        if (step.new_summary) {
            EXPECT_FALSE(summaries.contains(summary)) << summary.toStdString();
            summaries << summary;
        } else {
            EXPECT_EQ(summary, summaries.back());
        }
    }
    // The last step left a weekly rule with a weekday of the month, and the summary must say that
    // the two do not go together.
    EXPECT_EQ(summaries.back(), tq("repeat_unusable"));
}

// The summary counts an end "after N" as N in all, and a plain monthly rule
// from the 31st says where a shorter month takes it.
TEST_F(RepeatSection, TheSummarySaysHowManyInAllAndWhereTheMonthsEndGoes) {
    QWidget* dialog = new_task("Kirija");
    ASSERT_NE(dialog, nullptr);
    choose(box(dialog, "rule_box"), "MONTHLY");
    type_into(dialog, "due_date_entry", "2026-01-31");
    // Written out in Serbian instead of looked up by key, because the sentence is put together
    // from parts. A change of wording in the translations has to be made here as well.
    EXPECT_EQ(label(dialog, "repeat_summary"),
              "Svakog meseca: 31. dan; u kraćem mesecu prelazi na njegov poslednji dan i tu ostaje (za kraj "
              "svakog meseca izaberite „poslednji dan u mesecu“)");
    // Each date is counted from the one before and not from the first: 31 January is cut to 28
    // February, and from there March gives the 28th, not the 31st.
    EXPECT_EQ(preview_dates(dialog).mid(0, 3), (QStringList{"2026-01-31", "2026-02-28", "2026-03-28"}));
    choose(box(dialog, "repeat_ends"), tq("repeat_ends_after"));
    type_into(dialog, "repeat_count", "12");
    // With an end set, the note on shorter months gives way to the total, which counts the first
    // date too.
    EXPECT_EQ(label(dialog, "repeat_summary"), "Svakog meseca, ukupno 12 puta");
    press(dialog, "save_button");
    // The day of the month comes from the due date and is not written into the detail; the end is
    // the one part stored.
    EXPECT_EQ(detail_of("tasks", "Kirija"), "COUNT=12");
}

TEST_F(RepeatSection, AnEndThatCannotBeReadIsRefusedAndNothingIsSaved) {
    struct Case {
        bool template_dialog;
        const char* ends;
        const char* typed;
        const char* message;
    };
    // "31.2.2027" and "2027-13-01" are written in accepted forms but name no real day. An empty
    // entry is refused as well: once an end is chosen, it needs a value.
    const Case cases[] = {
        {false, "repeat_ends_after", "0", "msg_repeat_count_invalid"},
        {false, "repeat_ends_after", "-3", "msg_repeat_count_invalid"},
        {false, "repeat_ends_after", "2.5", "msg_repeat_count_invalid"},
        {false, "repeat_ends_after", "", "msg_repeat_count_invalid"},
        // More than a series may hold would be stored as an unreadable rule.
        {false, "repeat_ends_after", "100001", "msg_repeat_count_invalid"},
        {false, "repeat_ends_on", "sutra", "msg_repeat_until_invalid"},
        {false, "repeat_ends_on", "31.2.2027", "msg_repeat_until_invalid"},
        {false, "repeat_ends_on", "", "msg_repeat_until_invalid"},
        {true, "repeat_ends_after", "pet", "msg_repeat_count_invalid"},
        {true, "repeat_ends_on", "2027-13-01", "msg_repeat_until_invalid"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.template_dialog ? "template " : "task ") + c.ends + " '" + c.typed + "'");
        // Drops the messages of the case before, so that the count of exactly one below belongs to
        // this save.
        h.script->shown.clear();
        QWidget* dialog = nullptr;
        if (c.template_dialog) {
            h.app->show_new_template_dialog();
            dialog = open_dialog("template_dialog");
            ASSERT_NE(dialog, nullptr);
            type_into(dialog, "title_entry", "Odbijen");
        } else {
            dialog = new_task("Odbijen");
            ASSERT_NE(dialog, nullptr);
        }
        choose(box(dialog, "repeat_ends"), tq(c.ends));
        type_into(dialog, QString(c.ends) == "repeat_ends_after" ? "repeat_count" : "repeat_until", c.typed);
        press(dialog, "save_button");
        ASSERT_EQ(h.script->shown.size(), 1u) << shown_texts().toStdString();
        EXPECT_EQ(h.script->shown[0].kind, "error");
        EXPECT_EQ(h.script->shown[0].text, tq(c.message));
        // The same pointer shows that the refused dialog stayed open with what was typed, and was
        // not closed and opened anew.
        EXPECT_EQ(open_dialog(c.template_dialog ? "template_dialog" : "task_dialog"), dialog);
        // The button must work again after the refusal, or the entry could be corrected but not
        // saved.
        EXPECT_TRUE(part<QPushButton>(dialog, "save_button")->isEnabled());
        dialog->close();
        settle();
    }
    // Neither count can be negative, so a sum of 0 means that both tables are empty.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM tasks") + scalar("SELECT COUNT(*) FROM templates"), 0);
}

TEST_F(RepeatSection, TheTemplatesDetailIsSavedShownAgainAndCarriedIntoItsTasks) {
    h.app->show_new_template_dialog();
    QWidget* dialog = open_dialog("template_dialog");
    ASSERT_NE(dialog, nullptr);
    type_into(dialog, "title_entry", "Plata");
    choose(box(dialog, "repeat_preset"), tq("repeat_preset_last_working_day"));
    choose(box(dialog, "repeat_shift"), tq("repeat_shift_previous"));
    // No date was typed, so the preview counts from the pinned today. 31 May 2026 is a Sunday,
    // which makes Friday the 29th the last working day. The dates are working days already, so the
    // shift moves none of them.
    EXPECT_EQ(preview_dates(dialog),
              (QStringList{"2026-03-31", "2026-04-30", "2026-05-29", "2026-06-30", "2026-07-31"}));
    press(dialog, "save_button");
    const std::string written = "BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1;X-SHIFT=PREVIOUS";
    EXPECT_EQ(detail_of("templates", "Plata"), written) << shown_texts().toStdString();
    settle();

    const std::int64_t id = scalar("SELECT id FROM templates WHERE title = 'Plata'");
    h.app->show_edit_template_dialog(id);
    dialog = open_dialog("template_dialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(box(dialog, "repeat_preset")->currentText(), tq("repeat_preset_last_working_day"));
    EXPECT_EQ(box(dialog, "repeat_shift")->currentText(), tq("repeat_shift_previous"));
    // The interval is stored apart from the detail; changing it to 3 must leave the detail as it
    // was.
    type_into(dialog, "interval_entry", "3");
    press(dialog, "save_button");
    EXPECT_EQ(detail_of("templates", "Plata"), written);
    settle();

    // Opened directly and not through new_task, which would type a title and tick the recurring
    // box. Here both have to come from the chosen template: the row is looked up by the template's
    // title, and a task that does not recur would store no detail.
    h.app->show_new_task_dialog();
    dialog = open_dialog("task_dialog");
    ASSERT_NE(dialog, nullptr);
    part<QRadioButton>(dialog, "type_template")->click();
    choose(box(dialog, "template_box"), "Plata (N/A)");
    EXPECT_EQ(box(dialog, "repeat_preset")->currentText(), tq("repeat_preset_last_working_day"));
    press(dialog, "save_button");
    EXPECT_EQ(detail_of("tasks", "Plata"), written) << shown_texts().toStdString();
}

TEST_F(RepeatSection, TheTaskDialogKeepsItsSizeWithEveryPartShownInEveryLanguage) {
    exec("INSERT INTO templates (title, recurrence_rule) VALUES ('Servis', 'MONTHLY')");
    for (std::string_view language : Localization::kLanguages) {
        SCOPED_TRACE(std::string(language));
        // Set before the dialog is opened, so its labels are built in this language; tq then looks
        // for the entries in the same one.
        h.probe().loc().set_language(language);
        QWidget* dialog = new_task("Servis");
        ASSERT_NE(dialog, nullptr);
        // The catalogue's band open above, and the longest rows and lines below.
        part<QRadioButton>(dialog, "type_template")->click();
        choose(box(dialog, "repeat_preset"), tq("repeat_preset_nth_weekday"));
        choose_data(box(dialog, "repeat_ordinal"), -1);
        choose_data(box(dialog, "repeat_weekday"), 3);
        choose(box(dialog, "repeat_shift"), tq("repeat_shift_previous"));
        choose(box(dialog, "repeat_ends"), tq("repeat_ends_on"));
        type_into(dialog, "repeat_until", "2027-12-31");
        // Lets the pending layout work run first; otherwise the sizes below could be those from
        // before the rows were shown.
        QCoreApplication::processEvents();
        // The size alone would not reveal content squeezed into the window, so the height that the
        // layout needs is checked against the 880 available.
        EXPECT_LE(dialog->layout()->minimumSize().height(), 880);
        EXPECT_EQ(dialog->size(), QSize(700, 880));
        for (const char* name : {"repeat_preset", "repeat_weekday", "repeat_until_button"}) {
            // The point at the field's full width is its right edge. Mapped into the dialog it may
            // reach 680 at most, which leaves a margin of 20 in a width of 700.
            QWidget* field = part<QWidget>(dialog, name);
            EXPECT_LE(field->mapTo(dialog, QPoint(field->width(), 0)).x(), 700 - 20) << name;
        }
        // Closed without saving, so the next language starts with a dialog of its own.
        dialog->close();
        settle();
    }
}

}  // namespace
}  // namespace lumiro
