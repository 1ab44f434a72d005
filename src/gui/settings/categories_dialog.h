#pragma once

#include <QPointer>
#include <QWidget>
#include <optional>
#include <vector>

#include "core/base/records.h"
#include "gui/common/dialog_context.h"

class QLineEdit;
class QListWidget;

namespace lumiro {

// Adds, renames and deletes categories. Names only: a category's colour is
// never shown here and survives a rename unchanged.
class CategoriesDialog : public QWidget {
    Q_OBJECT

public:
    CategoriesDialog(const DialogContext& context, std::vector<Category> categories, QWidget* parent);

    void save_category();
    void add_category();
    void delete_category();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    // Shows these records; row i of the list is record i.
    void load(std::vector<Category> categories);
    void select_row(int row);
    // The displayed record at the selected row.
    std::optional<Category> selected() const;
    // The row closest to this height of the list's viewport; -1 in an empty list.
    int nearest_row(int y) const;
    // Closes the window and says the categories changed.
    void finish();

    DialogContext context_;
    std::vector<Category> categories_;
    QPointer<QListWidget> list_;
    QPointer<QLineEdit> name_entry_;
};

}  // namespace lumiro
