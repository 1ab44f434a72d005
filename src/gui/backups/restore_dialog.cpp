/*
 * Shows the restorable backups of a folder, newest first, and reports the user's choice by signal;
 * it replaces no data itself. The constructor reads the folder and builds one row per backup from
 * its file name and size, with the full path stored out of sight in the row. Button, Enter and
 * double-click all end in restore_current(), which reads that path back. Each way out closes the
 * window first, and only then is a signal sent, if there is one to send.
 */
#include "gui/backups/restore_dialog.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <system_error>

#include "core/store/backup_folder.h"
#include "gui/common/date_picker.h"
#include "gui/common/form_widgets.h"
#include "gui/common/theme.h"

namespace lumiro {
namespace {

constexpr int kSide = 20;
// The visible cells hold formatted text from which no file could be found again, so column 0 also
// carries the full path under this role. Writer and readers must agree on both the role and the
// column.
constexpr int kPathRole = Qt::UserRole;

const char* kind_key(const std::string& name) {
    for (const auto kind :
         {backups::Kind::before_import, backups::Kind::before_restore, backups::Kind::before_delete_all}) {
        // The kind is known only from the tail in the file name; a name with none of the three
        // tails counts as a regular backup.
        if (name.find(backups::kind_tail(kind)) == std::string::npos) continue;
        switch (kind) {
            case backups::Kind::before_import:
                return "restore_kind_before_import";
            case backups::Kind::before_restore:
                return "restore_kind_before_restore";
            default:
                return "restore_kind_before_delete_all";
        }
    }
    return "restore_kind_regular";
}

}  // namespace

QString RestoreDialog::time_text(const std::string& file_name, const Localization& loc) {
    if (file_name.rfind(backups::kPrefix, 0) != 0) return {};
    // The 15 characters are 8 for the date, the underscore and 6 for the time, so a stamp ending
    // in 140709 reads 14:07:09. A shorter name yields a shorter stamp, which fails to parse and
    // gives an empty text instead of an exception.
    const QString stamp = QString::fromStdString(file_name.substr(backups::kPrefix.size(), 15));
    const QDateTime taken = QDateTime::fromString(stamp, QStringLiteral("yyyyMMdd_HHmmss"));
    if (!taken.isValid()) return {};
    const QLocale locale = locale_for_language(loc.language);
    // Seconds, since two copies of the same minute would read alike.
    return locale.toString(taken.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           taken.time().toString(QStringLiteral("HH:mm:ss"));
}

// The folder is read once, so backups made while the window is open do not appear. `loc` is needed
// only during construction: no connected handler refers to it, and the texts do not follow a later
// language change.
RestoreDialog::RestoreDialog(const Localization& loc, const std::filesystem::path& folder,
                             const QString& preselected, QWidget* parent)
    : QWidget(parent) {
    const auto tq = [&loc](std::string_view key, std::initializer_list<NamedValue> values = {}) {
        return QString::fromStdString(loc.t(key, values));
    };
    form::make_modal_window(this, "restore_dialog", tq("restore_dialog_title"), 720, 460);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kSide, kSide, kSide, kSide);
    layout->setSpacing(10);

    const std::vector<std::filesystem::path> found = backups::restorable_newest_first(folder);
    const NamedValue folder_name("folder", folder.string());
    auto* hint =
        new QLabel(tq(found.empty() ? "restore_dialog_empty" : "restore_dialog_hint", {folder_name}), this);
    hint->setObjectName(QStringLiteral("restore_hint"));
    // The hint contains the folder's name, which must appear literally even if it looks like
    // markup.
    hint->setTextFormat(Qt::PlainText);
    hint->setWordWrap(true);
    layout->addWidget(hint);

    list_ = new QTreeWidget(this);
    list_->setObjectName(QStringLiteral("restore_list"));
    list_->setAccessibleName(tq("restore_dialog_title"));
    list_->setRootIsDecorated(false);
    list_->setAlternatingRowColors(true);
    list_->setUniformRowHeights(true);
    list_->setFont(theme::arial(10));
    list_->setHeaderLabels({tq("restore_column_time"), tq("restore_column_kind"), tq("restore_column_size")});
    const QLocale locale = locale_for_language(loc.language);
    QTreeWidgetItem* start = nullptr;
    for (const auto& backup : found) {
        const std::string name = backup.filename().string();
        std::error_code unknown;
        // The overload with an error code does not throw: a file that vanished since the listing
        // keeps its row, with an empty size cell.
        const std::uintmax_t bytes = std::filesystem::file_size(backup, unknown);
        auto* item = new QTreeWidgetItem(
            list_, {time_text(name, loc), tq(kind_key(name)),
                    unknown ? QString()
                            : locale.formattedDataSize(static_cast<qint64>(bytes), 1,
                                                       QLocale::DataSizeTraditionalFormat)});
        const QString path = QString::fromStdString(backup.string());
        item->setData(0, kPathRole, path);
        item->setToolTip(0, QString::fromStdString(name));
        item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
        // The first row, the newest backup, is the default, and a later row replaces it only when
        // its path equals `preselected` exactly. With an empty or unmatched `preselected` the
        // newest stays chosen; `start` remains null only when the list is empty.
        if (!start || path == preselected) start = item;
    }
    list_->setColumnWidth(0, 260);
    list_->setColumnWidth(1, 240);
    list_->header()->setStretchLastSection(true);
    layout->addWidget(list_, 1);

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(10);
    restore_ = form::action_button(tq("btn_restore_chosen"), "restore_button", theme::kPrimary, true, this);
    restore_->setEnabled(start != nullptr);
    auto* other =
        form::action_button(tq("btn_restore_other_file"), "other_file_button", theme::kEdit, false, this);
    auto* cancel = form::action_button(tq("btn_cancel"), "cancel_button", theme::kCancel, false, this);
    buttons->addWidget(restore_);
    buttons->addWidget(other);
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    layout->addLayout(buttons);

    // Enter and a double-click both activate the row.
    connect(list_, &QTreeWidget::itemActivated, this, [this] { restore_current(); });
    connect(restore_, &QPushButton::clicked, this, [this] { restore_current(); });
    connect(other, &QPushButton::clicked, this, [this] {
        // Closing comes first because BackupActions opens its file prompt while handling the
        // signal, and the list should be gone by then.
        close();
        emit other_file_requested();
    });
    connect(cancel, &QPushButton::clicked, this, [this] { close(); });
    form::tab_chain({list_, restore_, other, cancel});
    // Making the row current lets Enter or the restore button work at once. With no rows the
    // restore button is disabled, so the focus goes to the button that can still lead to a file.
    if (start) {
        list_->setCurrentItem(start);
    } else {
        other->setFocus();
    }
}

// A window of its own, not a QDialog, so Escape is not Cancel by itself; the
// list leaves the key to its window.
void RestoreDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

// The stored paths in the order shown, top to bottom.
QStringList RestoreDialog::listed() const {
    QStringList paths;
    for (int row = 0; row < list_->topLevelItemCount(); ++row)
        paths << list_->topLevelItem(row)->data(0, kPathRole).toString();
    return paths;
}

void RestoreDialog::restore_current() {
    const QTreeWidgetItem* item = list_->currentItem();
    // Without a current row nothing is sent and the window stays open.
    if (!item) return;
    const QString path = item->data(0, kPathRole).toString();
    // The path was copied out of the row beforehand, so nothing below depends on the list any
    // more. The receiver makes its safety copy and asks its questions during the emit, after this
    // window has closed.
    close();
    emit restore_chosen(path);
}

}  // namespace lumiro
