/*
 * Checks that Qt's own texts, and a shortcut shown in the main window, follow the interface
 * language. Each test installs translations first and builds its widgets afterwards, then compares
 * their texts with a table of expected words. Translations and the default locale belong to the
 * whole process, so the fixture removes them after every test. The remaining tests cover replacing
 * one language with another and a missing catalogue.
 */
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <memory>

#include "core/base/logger.h"
#include "core/settings/settings_file.h"
#include "gui/common/qt_translations.h"
#include "support/app_harness.h"
#include "support/temp_workdir.h"

namespace lumiro {
namespace {
using testing::AppHarness;
using testing::TempWorkdir;

// What Qt itself says in each interface language. German, Spanish and
// Chinese come from Qt's catalogues, Serbian from ours.
struct QtWords {
    // Used as the argument of the install call, as the value in the settings file and as the name
    // of the test case.
    const char* code;
    const char* locale_name;  // the default locale's name for its own language
    const char* yes;
    const char* no;
    const char* file_name;
    const char* save;
    const char* cancel;
    const char* paste;
    const char* ctrl_n;
};

// GoogleTest finds this by its name and parameter type and prints the code in place of the raw
// bytes of the struct.
void PrintTo(const QtWords& words, std::ostream* out) {
    *out << words.code;
}

const QtWords kLanguages[] = {
    {"sr", "srpski", "&Da", "&Ne", "&Ime datoteke:", "&Sačuvaj", "Otkaži", "&Nalepi", "Ctrl+N"},
    {"en", "British English", "&Yes", "&No", "File &name:", "&Save", "Cancel", "&Paste", "Ctrl+N"},
    {"de", "Deutsch", "&Ja", "&Nein", "Datei&name:", "S&peichern", "Abbrechen", "Einf&ügen", "Strg+N"},
    {"es", "español de España", "&Sí", "&No", "&Nombre de fichero:", "&Guardar", "Cancelar", "&Pegar",
     "Control+N"},
    {"zh", "简体中文", "是(&Y)", "否(&N)", "文件名称(&N)：", "保存(&S)", "取消", "粘贴(&P)", "Ctrl+N"},
};

// Readable in a failure message, unlike a QString.
std::string utf8(const QString& text) {
    return text.toStdString();
}

// Builds a new box at each call, so the text comes from the translations installed at that moment.
std::string yes_of_a_question() {
    QMessageBox question(QMessageBox::Question, QStringLiteral("?"), QStringLiteral("?"),
                         QMessageBox::Yes | QMessageBox::No);
    return utf8(question.button(QMessageBox::Yes)->text());
}

class QtTexts : public ::testing::Test {
protected:
    // The next test finds Qt in English again.
    void TearDown() override { remove_qt_translations(); }

    TempWorkdir dir;
};

// Kept apart from QtTexts so that the tests below that need no parameter can use the plain
// fixture.
class QtTextsIn : public QtTexts, public ::testing::WithParamInterface<QtWords> {};

TEST_P(QtTextsIn, QuestionFileDialogAndContextMenuSpeakTheLanguage) {
    const QtWords& words = GetParam();
    ASSERT_TRUE(install_qt_translations(words.code));
    // Installing also sets the default locale, which is what QLocale() returns.
    EXPECT_EQ(utf8(QLocale().nativeLanguageName()), words.locale_name);

    QMessageBox question(QMessageBox::Question, QStringLiteral("?"), QStringLiteral("?"),
                         QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(utf8(question.button(QMessageBox::Yes)->text()), words.yes);
    EXPECT_EQ(utf8(question.button(QMessageBox::No)->text()), words.no);

    QFileDialog dialog;
    // Only Qt's own dialog has child widgets to look into; a native one would take its words from
    // the system.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // These object names are internal to Qt, so both pointers are checked before use.
    const auto* label = dialog.findChild<QLabel*>(QStringLiteral("fileNameLabel"));
    const auto* buttons = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    ASSERT_NE(label, nullptr);
    ASSERT_NE(buttons, nullptr);
    EXPECT_EQ(utf8(label->text()), words.file_name);
    EXPECT_EQ(utf8(buttons->button(QDialogButtonBox::Save)->text()), words.save);
    EXPECT_EQ(utf8(buttons->button(QDialogButtonBox::Cancel)->text()), words.cancel);

    QLineEdit field;
    // The caller owns this menu. Declared after the field, it is destroyed before it.
    const std::unique_ptr<QMenu> menu(field.createStandardContextMenu());
    QStringList entries;
    // An entry may carry its key after a tab: "&Paste\tCtrl+V".
    for (const QAction* action : menu->actions()) entries << action->text().section(QLatin1Char('\t'), 0, 0);
    EXPECT_TRUE(entries.contains(QString::fromUtf8(words.paste))) << utf8(entries.join(u'|'));
}

// The same path as a real start: the saved language, then the window.
TEST_P(QtTextsIn, TheNewTaskButtonNamesItsKeyAsTheLanguageWritesIt) {
    const QtWords& words = GetParam();
    // Written before the harness starts, since the language is read from this file on the way in.
    dir.write(kSettingsFile, std::string("{\"language\": \"") + words.code + "\"}");
    ASSERT_TRUE(install_qt_translations(read_language_preference()));
    AppHarness h;
    ASSERT_NE(h.probe().new_task_button(), nullptr);
    const QString tooltip = h.probe().new_task_button()->toolTip();
    // For German the tooltip has to end with "(Strg+N)", for Spanish with "(Control+N)".
    EXPECT_TRUE(tooltip.endsWith(QStringLiteral("(%1)").arg(QString::fromUtf8(words.ctrl_n))))
        << utf8(tooltip);
}

INSTANTIATE_TEST_SUITE_P(Languages, QtTextsIn, ::testing::ValuesIn(kLanguages),
                         [](const ::testing::TestParamInfo<QtWords>& info) {
                             return std::string(info.param.code);
                         });

TEST_F(QtTexts, EachInstallReplacesTheOneBeforeAndRemovingLeavesEnglish) {
    ASSERT_TRUE(install_qt_translations("es"));
    ASSERT_TRUE(install_qt_translations("en"));
    // Spanish left in place would show here as "&Sí".
    EXPECT_EQ(yes_of_a_question(), "&Yes");
    ASSERT_TRUE(install_qt_translations("de"));
    ASSERT_TRUE(install_qt_translations("sr"));
    EXPECT_EQ(yes_of_a_question(), "&Da");
    remove_qt_translations();
    EXPECT_EQ(yes_of_a_question(), "&Yes");
    EXPECT_EQ(QLocale(), QLocale::system());
}

TEST_F(QtTexts, AMissingCatalogueLeavesQtInEnglishAndSaysSoInTheLog) {
    // The logger has to be running before the install, or the warning would not reach the file
    // read below.
    init_logger();
    const QTemporaryDir empty;
    // The second argument replaces the folder searched for catalogues, and this one holds none.
    EXPECT_FALSE(install_qt_translations("de", empty.path()));
    EXPECT_EQ(yes_of_a_question(), "&Yes");
    EXPECT_NE(dir.read("logs/app.log")
                  .find("| WARNING | Qt texts for 'de' not found (qtbase_de.qm in " +
                        empty.path().toStdString() + ")"),
              std::string::npos)
        << dir.read("logs/app.log");
    // Serbian is built into the program: no folder of Qt's can take it away.
    EXPECT_TRUE(install_qt_translations("sr", empty.path()));
    EXPECT_EQ(yes_of_a_question(), "&Da");
}

}  // namespace
}  // namespace lumiro
