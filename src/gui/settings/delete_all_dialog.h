#pragma once

#include <QPointer>
#include <QWidget>

#include "gui/common/dialog_context.h"

class QCheckBox;
class QLabel;

namespace lumiro {

class BackupActions;

// Wipes the tasks and their history, and at the user's choice the
// templates, people and categories, in one transaction.
class DeleteAllDialog : public QWidget {
    Q_OBJECT

public:
    DeleteAllDialog(const DialogContext& context, BackupActions& backups, QWidget* parent);

    // Templates refer to categories without a delete action, so categories
    // can only go together with the templates.
    void sync_keep_rules();
    // What goes and what stays by the boxes as ticked.
    QString consequences() const;
    void proceed_delete();

signals:
    // Everything chosen was deleted and the window has closed.
    void data_deleted();

private:
    void build();

    DialogContext context_;
    BackupActions& backups_;
    QPointer<QCheckBox> keep_people_;
    QPointer<QCheckBox> keep_categories_;
    QPointer<QCheckBox> keep_templates_;
    QPointer<QLabel> warning_;
};

}  // namespace lumiro
