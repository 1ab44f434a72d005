#pragma once

#include <QPointer>
#include <QWidget>

class QCheckBox;

namespace lumiro {

class LumiroApp;

// Wipes the tasks and their history, and at the user's choice the
// templates, people and categories, in one transaction.
class DeleteAllDialog : public QWidget {
    Q_OBJECT

public:
    DeleteAllDialog(LumiroApp& app, QWidget* parent);

    // Templates refer to categories without a delete action, so categories
    // can only go together with the templates.
    void sync_keep_rules();
    void proceed_delete();

private:
    void build();

    LumiroApp& app_;
    QPointer<QCheckBox> keep_people_;
    QPointer<QCheckBox> keep_categories_;
    QPointer<QCheckBox> keep_templates_;
};

}  // namespace lumiro
