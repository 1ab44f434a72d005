/*
 * Puts Qt's message boxes, file dialogs and password box over one shared parent window and turns
 * each answer into a plain value: a bool, an index or an optional string. A call blocks until the
 * user has answered. Opening and saving share one helper and differ only in the mode they hand it.
 */
#include "gui/common/prompts.h"

#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <vector>

namespace lumiro {

void QtPrompts::info(const QString& title, const QString& text) {
    QMessageBox::information(parent_, title, text);
}

void QtPrompts::warning(const QString& title, const QString& text) {
    QMessageBox::warning(parent_, title, text);
}

void QtPrompts::error(const QString& title, const QString& text) {
    QMessageBox::critical(parent_, title, text);
}

// Escape counts as No even when Yes is the default, because No is the button Qt finds for it.
bool QtPrompts::ask_yes_no(const QString& title, const QString& text, DefaultAnswer by_default) {
    return QMessageBox::question(parent_, title, text, QMessageBox::Yes | QMessageBox::No,
                                 by_default == DefaultAnswer::yes ? QMessageBox::Yes : QMessageBox::No) ==
           QMessageBox::Yes;
}

int QtPrompts::choose(const QString& title, const QString& text, const QStringList& choices) {
    QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::NoButton, parent_);
    // Kept in the order of the choices and compared by pointer, so equal labels still give
    // different indexes. With three choices, Escape returns 2.
    std::vector<QAbstractButton*> buttons;
    for (const QString& choice : choices) buttons.push_back(box.addButton(choice, QMessageBox::AcceptRole));
    // Escape is the last choice, the way out (Close, Cancel).
    if (!buttons.empty()) box.setEscapeButton(buttons.back());
    box.exec();
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        if (box.clickedButton() == buttons[i]) return static_cast<int>(i);
    }
    // Given no choices, Qt adds an OK button of its own; it is not in the list, so pressing it
    // ends here.
    return -1;
}

namespace {
std::optional<QString> run_file_dialog(QWidget* parent, const FileDialogRequest& request,
                                       QFileDialog::AcceptMode mode) {
    QFileDialog dialog(parent, request.title);
    dialog.setAcceptMode(mode);
    // Opening accepts only a file that exists; saving must also take a new name.
    dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    if (!request.filter.isEmpty()) dialog.setNameFilter(request.filter);
    if (!request.default_suffix.isEmpty()) {
        QString suffix = request.default_suffix;
        // ".db" and "db" both become "db", so a typed "tasks" gives "tasks.db".
        if (suffix.startsWith('.')) suffix.remove(0, 1);
        dialog.setDefaultSuffix(suffix);
    }
    dialog.setDirectory(request.start_dir.isEmpty() ? QDir::currentPath() : request.start_dir);
    // A bare name is looked up in the dialog's folder, so the folder is set first.
    if (!request.proposed_name.isEmpty()) dialog.selectFile(request.proposed_name);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().constFirst();
}
}  // namespace

std::optional<QString> QtPrompts::open_file(const FileDialogRequest& request) {
    return run_file_dialog(parent_, request, QFileDialog::AcceptOpen);
}

std::optional<QString> QtPrompts::save_file(const FileDialogRequest& request) {
    return run_file_dialog(parent_, request, QFileDialog::AcceptSave);
}

std::optional<QString> QtPrompts::ask_password(const QString& title, const QString& text) {
    bool ok = false;
    const QString typed = QInputDialog::getText(parent_, title, text, QLineEdit::Password, QString(), &ok);
    // An empty password confirmed with OK is returned as an empty string, distinct from a cancel.
    if (!ok) return std::nullopt;
    return typed;
}

}  // namespace lumiro
