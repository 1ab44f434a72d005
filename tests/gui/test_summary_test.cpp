/*
 * Opens the test summary dialog from the application and checks both what it displays and what its
 * export writes. Each test calls the fixture's open(), in two cases after seed() has stored three
 * tasks, then reads widgets by object name and presses buttons. File choosers take their answers
 * from h.script, so an answer has to be queued before the button that needs it is pressed. The
 * choosers and message boxes that appeared are read back in order from h.script->shown. Opening
 * the dialog also writes to the store, because it turns late open tasks overdue, and several
 * expected counts depend on whether they were taken before or after that.
 */
#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextDocument>
#include <QTreeWidget>
#include <functional>

#include "gui/common/theme.h"
#include "gui/diagnostics/test_summary_dialog.h"
#include "support/dialog_driver.h"

namespace lumiro {
namespace {
using testing::DialogTest;
using testing::PaintWatch;
using testing::part;
using testing::press;

// Walks the top-level rows in display order, so comparing the result with a list checks row order
// and row count as well as the texts. An empty table gives an empty list.
QStringList column(const QTreeWidget* table, int index) {
    QStringList texts;
    for (int row = 0; row < table->topLevelItemCount(); ++row) texts << table->topLevelItem(row)->text(index);
    return texts;
}

// In the order of the table's rows. The exported report lists the same eleven filters in the same
// order, with "filter_" in front and underscores for spaces: "date DATE 30D" becomes
// "filter_date_DATE_30D".
const QStringList kFilterNames = {"date DATE 30D",       "date DATE 7D",       "date DATE TODAY",
                                  "priority HIGH",       "priority LOW",       "priority NORMAL",
                                  "status STATUS DONE",  "status STATUS OPEN", "status STATUS OVERDUE",
                                  "type TYPE RECURRING", "type TYPE SINGLE"};

// Today is 2026-03-10.
class TestSummaryTest : public DialogTest {
protected:
    // The result is null when the dialog has already closed itself by the time the call returns,
    // which the loading failure test relies on. The other tests therefore assert on it before
    // using it.
    QWidget* open() {
        h.app->show_test_summary_dialog();
        return open_dialog("test_summary_dialog");
    }
    // A task due today, one past due and still open, one undated and recurring.
    void seed() {
        // Priority is not given, and the export test expects all three tasks under NORMAL. The
        // task due on 2026-03-01 is nine days late but still stored as OPEN, which gives the
        // overdue refresh exactly one row to turn.
        exec(
            "INSERT INTO tasks (title, due_date, status, is_recurring) VALUES ('danas', '2026-03-10', "
            "'OPEN', 0), "
            "('prošli', '2026-03-01', 'OPEN', 0), ('bez datuma', NULL, 'OPEN', 1)");
    }
    // Empty parts are kept, so a text that ends with a line break yields one more, empty item:
    // "a\n" gives "a" and "". The line counts and mid() ranges below reckon with that item.
    static QStringList lines_of(const QString& text) { return text.split(u'\n'); }
    // Looks only at text files directly in the test's directory, so the database and other files
    // there do not disturb the comparison.
    QStringList report_files() const {
        return QDir(QString::fromStdString(dir.path())).entryList({"*.txt"}, QDir::Files);
    }
};

TEST_F(TestSummaryTest, EmptyStoreShowsMatchesZerosAndTheStatistics) {
    QWidget* dialog = open();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Test Summary - KPI Provera");
    // Layout requests are posted events. Delivering them before the size is measured lets the
    // window make any growth its content asks for, which the next check would then catch.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    EXPECT_EQ(dialog->size(), QSize(900, 700));  // the content fits, the window does not grow
    EXPECT_EQ(dialog->parentWidget(), h.window.data());
    EXPECT_EQ(dialog->windowModality(), Qt::ApplicationModal);
    EXPECT_TRUE(dialog->testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_EQ(part<QLabel>(dialog, "summary_title")->text(), "Test Summary - KPI Tačnost Provera");
    // The loading label must be gone once the data is in. The next test watches it while it still
    // exists.
    EXPECT_EQ(dialog->findChild<QLabel*>("progress_label"), nullptr);

    auto* kpi = part<QTreeWidget>(dialog, "kpi_table");
    const QTreeWidgetItem* kpi_headings = kpi->headerItem();
    EXPECT_EQ((QStringList{kpi_headings->text(0), kpi_headings->text(1), kpi_headings->text(2),
                           kpi_headings->text(3)}),
              (QStringList{"Metrika", "Dashboard Prikaz", "Database Query", "Poklapa se?"}));
    EXPECT_EQ(column(kpi, 0), (QStringList{"Danas", "Kasni", "Narednih 7 dana"}));
    EXPECT_EQ(column(kpi, 1), (QStringList{"0", "0", "0"}));
    EXPECT_EQ(column(kpi, 2), (QStringList{"0", "0", "0"}));
    EXPECT_EQ(column(kpi, 3), (QStringList{"✅ DA", "✅ DA", "✅ DA"}));

    auto* stats = part<QPlainTextEdit>(dialog, "stats_text");
    EXPECT_TRUE(stats->isReadOnly());
    EXPECT_EQ(stats->font().family(), "Courier");
    EXPECT_EQ(stats->font().pointSize(), 9);
    EXPECT_FALSE(stats->font().bold());
    const QStringList lines = lines_of(stats->toPlainText());
    ASSERT_EQ(lines.size(), 16) << stats->toPlainText().toStdString();
    EXPECT_EQ(lines.mid(0, 14),
              (QStringList{"Ukupno zadataka: 0", "Otvoreni: 0", "Završeni: 0", "Kasni: 0", "Ponavljajući: 0",
                           "Bez due_date: 0", "", "Overdue Update Test:", "  Trebalo bi postati overdue: 0",
                           "  DONE u prošlosti (ne sme postati overdue): 0",
                           "  Due danas (ne sme postati overdue): 0", "  Overdue nakon update: 0", "",
                           "Performance:"}));
    EXPECT_TRUE(QRegularExpression("^  KPI query vreme: \\d+\\.\\d\\dms$").match(lines[14]).hasMatch())
        << lines[14].toStdString();
    EXPECT_EQ(lines[15], "");  // the text ends with a line break
    // Eight whole lines in view; the rest scrolls.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QTextDocument* document = stats->document();
    // The first line starts one document margin below the top of the viewport, so the sum begins
    // with the margin and then adds the heights of blocks 0 to 7.
    qreal eight = document->documentMargin();
    for (int block = 0; block < 8; ++block)
        eight += document->documentLayout()->blockBoundingRect(document->findBlockByNumber(block)).height();
    const qreal ninth =
        document->documentLayout()->blockBoundingRect(document->findBlockByNumber(8)).height();
    EXPECT_LE(eight, stats->viewport()->height());
    // Together with the check above this allows only one result: the eighth line ends inside the
    // viewport and the ninth does not fit whole.
    EXPECT_GT(eight + ninth, stats->viewport()->height());

    auto* filters = part<QTreeWidget>(dialog, "filter_table");
    EXPECT_EQ(filters->headerItem()->text(0), "Filter");
    EXPECT_EQ(filters->headerItem()->text(1), "Broj zadataka");
    EXPECT_EQ(column(filters, 0), kFilterNames);
    EXPECT_EQ(column(filters, 1), QStringList(11, "0"));
    // Eight rows in view below the headings, however tall the window's other boxes.
    EXPECT_GE(filters->viewport()->height(), 8 * theme::kRowHeight);
    // With the lower bound this leaves room for part of a ninth row, but not for a full one.
    EXPECT_LT(filters->viewport()->height(), 9 * theme::kRowHeight);
    EXPECT_TRUE(h.script->shown.empty()) << shown_texts().toStdString();

    press(dialog, "close_button");
    EXPECT_EQ(open_dialog("test_summary_dialog"), nullptr);
}

TEST_F(TestSummaryTest, TheProgressLineIsPaintedAtEveryLoadingStep) {
    QStringList painted;
    // The watch has to exist before open(), because the loading steps run inside that call and the
    // label is gone afterwards.
    PaintWatch watch([&](QObject* watched) {
        if (watched->objectName() != "progress_label") return;
        const QString text = static_cast<QLabel*>(watched)->text();
        // One step may paint the label several times. Only a change of text is recorded, so paints
        // of A, A, B are kept as A, B.
        if (painted.isEmpty() || painted.back() != text) painted << text;
    });
    ASSERT_NE(open(), nullptr);
    // A step whose text was set but replaced before it was painted would be missing here, so the
    // list proves that each step really reached the screen.
    EXPECT_EQ(painted, (QStringList{"Učitavanje podataka...", "Učitavanje dashboard statistika...",
                                    "Testiranje overdue update logike...", "Testiranje filtera..."}));
}

TEST_F(TestSummaryTest, OpeningRefreshesOverdueSoTheSecondOpeningFindsNothingToTurn) {
    seed();
    const QStringList overdue_lines = {"  Trebalo bi postati overdue: ", "  Overdue nakon update: "};
    const auto overdue_block = [&](QWidget* dialog) {
        // Items 8 to 11 of the statistics are the four counts below the "Overdue Update Test:"
        // heading, which is item 7.
        return lines_of(part<QPlainTextEdit>(dialog, "stats_text")->toPlainText()).mid(8, 4);
    };
    QWidget* first = open();
    ASSERT_NE(first, nullptr);
    // The late task is counted once as due to turn and once as overdue after the refresh. The task
    // due today is counted as one that must not turn.
    EXPECT_EQ(
        overdue_block(first),
        (QStringList{"  Trebalo bi postati overdue: 1", "  DONE u prošlosti (ne sme postati overdue): 0",
                     "  Due danas (ne sme postati overdue): 1", "  Overdue nakon update: 1"}));
    press(first, "close_button");
    // WA_DeleteOnClose deletes the closed dialog through a posted event, so the test settles
    // before a second dialog with the same object name is looked up.
    settle();
    QWidget* second = open();
    ASSERT_NE(second, nullptr);
    // The first opening already stored the late task as OVERDUE. The count of tasks to turn
    // therefore drops from 1 to 0, while the count after the refresh stays 1.
    EXPECT_EQ(
        overdue_block(second),
        (QStringList{"  Trebalo bi postati overdue: 0", "  DONE u prošlosti (ne sme postati overdue): 0",
                     "  Due danas (ne sme postati overdue): 1", "  Overdue nakon update: 1"}));
    EXPECT_EQ(rows("SELECT status FROM tasks WHERE title = 'prošli'"), std::vector<std::string>{"OVERDUE"});
}

TEST_F(TestSummaryTest, ExportWritesTheReportOfTheOpeningValues) {
    seed();
    QWidget* dialog = open();
    ASSERT_NE(dialog, nullptr);
    // A task added after opening is not in the report: nothing is recounted.
    exec("INSERT INTO tasks (title, due_date, status) VALUES ('kasnije', '2026-03-10', 'OPEN')");
    const QString path = QString::fromStdString(dir.file("izvestaj.txt"));
    h.script->file_answers.push_back(path);
    press(dialog, "export_button");

    // Asserted before entries 0 and 1 are read: first the file chooser, then the message that the
    // report was saved.
    ASSERT_EQ(h.script->shown.size(), 2u) << shown_texts().toStdString();
    const auto& request = h.script->shown[0].request;
    EXPECT_EQ(h.script->shown[0].kind, "save_file");
    EXPECT_EQ(request.filter, "Text files (*.txt);;All files (*)");
    EXPECT_EQ(request.default_suffix, ".txt");
    EXPECT_EQ(request.proposed_name, "test_report.txt");
    EXPECT_EQ(request.start_dir, "");
    EXPECT_EQ(h.script->shown[1].kind, "info");
    EXPECT_EQ(h.script->shown[1].title, "Uspeh");
    EXPECT_EQ(h.script->shown[1].text, "Izveštaj sačuvan u " + path);

    const QString written = QString::fromUtf8(QByteArray::fromStdString(dir.read("izvestaj.txt")));
    const QStringList lines = lines_of(written);
    const QString stats = part<QPlainTextEdit>(dialog, "stats_text")->toPlainText();
    // The statistics as shown, their timing line included; the counts are
    // those before the refresh, the filters those after it.
    QStringList expected = {"Lumiro - Test Summary Report",
                            QString(60, u'='),
                            "",
                            lines[3],
                            "",
                            "KPI Comparison:",
                            QString(60, u'-'),
                            "Danas: Dashboard=1, Database=1 [MATCH]",
                            "Kasni: Dashboard=1, Database=1 [MATCH]",
                            "Narednih 7 dana: Dashboard=1, Database=1 [MATCH]",
                            "",
                            "Additional Stats:",
                            QString(60, u'-')};
    // Takes the fifteen statistics lines including the timing line, and leaves out the empty last
    // item. The blank line before the filters is added on its own.
    expected << lines_of(stats).mid(0, 15);
    expected << ""
             << "Filter Results:" << QString(60, u'-') << "filter_date_DATE_30D: 1"
             << "filter_date_DATE_7D: 1"
             << "filter_date_DATE_TODAY: 1"
             << "filter_priority_HIGH: 0"
             << "filter_priority_LOW: 0"
             << "filter_priority_NORMAL: 3"
             << "filter_status_STATUS_DONE: 0"
             << "filter_status_STATUS_OPEN: 2"
             << "filter_status_STATUS_OVERDUE: 1"
             << "filter_type_TYPE_RECURRING: 1"
             << "filter_type_TYPE_SINGLE: 2"
             << "";
    EXPECT_EQ(lines, expected) << written.toStdString();
    // The expected list took this line from the file itself, since the time cannot be known in
    // advance. Its form is therefore checked separately here.
    EXPECT_TRUE(QRegularExpression("^Generated: \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$")
                    .match(lines[3])
                    .hasMatch())
        << lines[3].toStdString();
    // Three open tasks here and only two under the OPEN filter is no contradiction: the statistics
    // were counted while the late task was still open, the filters after it had become overdue.
    EXPECT_EQ(lines_of(stats).mid(0, 3), (QStringList{"Ukupno zadataka: 3", "Otvoreni: 3", "Završeni: 0"}));
    EXPECT_FALSE(written.contains(u'\r'));
    EXPECT_EQ(open_dialog("test_summary_dialog"), dialog);
}

TEST_F(TestSummaryTest, CancellingTheSaveDialogWritesAndShowsNothing) {
    QWidget* dialog = open();
    ASSERT_NE(dialog, nullptr);
    // An empty optional answers the file chooser as a user who cancels it.
    h.script->file_answers.push_back(std::nullopt);
    press(dialog, "export_button");
    ASSERT_EQ(h.script->shown.size(), 1u) << shown_texts().toStdString();
    EXPECT_EQ(h.script->shown[0].kind, "save_file");
    EXPECT_TRUE(report_files().isEmpty()) << report_files().join(", ").toStdString();
    EXPECT_EQ(open_dialog("test_summary_dialog"), dialog);
}

TEST_F(TestSummaryTest, AWriteFailureIsShownAndTheExportCanBeRetried) {
    QWidget* dialog = open();
    ASSERT_NE(dialog, nullptr);
    // The folder "nema" does not exist in the test's directory, so the file cannot be created
    // there.
    h.script->file_answers.push_back(QString::fromStdString(dir.file("nema/izvestaj.txt")));
    press(dialog, "export_button");
    ASSERT_EQ(h.script->shown.size(), 2u) << shown_texts().toStdString();
    EXPECT_EQ(h.script->shown[1].kind, "error");
    EXPECT_EQ(h.script->shown[1].title, "Greška");
    EXPECT_TRUE(h.script->shown[1].text.startsWith("Greška pri čuvanju izveštaja:\n"))
        << h.script->shown[1].text.toStdString();
    // Some reason has to follow the heading. Its wording is not compared.
    EXPECT_GT(h.script->shown[1].text.size(), QString("Greška pri čuvanju izveštaja:\n").size());
    // The export must not create the missing folder to make the write succeed.
    EXPECT_FALSE(QDir(QString::fromStdString(dir.file("nema"))).exists());
    EXPECT_EQ(open_dialog("test_summary_dialog"), dialog);

    const QString path = QString::fromStdString(dir.file("izvestaj.txt"));
    h.script->file_answers.push_back(path);
    press(dialog, "export_button");
    // The script keeps the entries of the failed attempt. Two from that and two from the retry
    // make four, so index 3 is the final success message.
    ASSERT_EQ(h.script->shown.size(), 4u) << shown_texts().toStdString();
    EXPECT_EQ(h.script->shown[3].kind, "info");
    EXPECT_EQ(report_files(), QStringList{"izvestaj.txt"});
}

TEST_F(TestSummaryTest, ALoadingFailureIsShownAndClosesTheDialog) {
    // Renaming the table makes queries on tasks fail while the database itself stays readable.
    exec("ALTER TABLE tasks RENAME TO tasks_elsewhere");
    // Null here means that the dialog closed itself before the call that opened it returned.
    EXPECT_EQ(open(), nullptr);
    ASSERT_EQ(h.script->shown.size(), 1u) << shown_texts().toStdString();
    EXPECT_EQ(h.script->shown[0].kind, "error");
    EXPECT_EQ(h.script->shown[0].title, "Greška");
    EXPECT_TRUE(h.script->shown[0].text.startsWith("Greška pri učitavanju test podataka:\nno such table"))
        << h.script->shown[0].text.toStdString();
}

}  // namespace
}  // namespace lumiro
