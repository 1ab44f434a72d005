#pragma once

#include <QString>
#include <QWidget>

class QLabel;

namespace lumiro {

// Stands in for a part of a view whose data could not be read: the part's
// failure stays inside the part, and the rest of the window goes on working.
// It shows a title, the store's own message and where the data can be
// restored from. The panel and the part it stands in for share a layout;
// only one of the two is visible at a time. The panel brings its own margins,
// so it sits in a layout without a holder around it.
class ErrorPanel : public QWidget {
    Q_OBJECT

public:
    ErrorPanel(const QString& title, const QString& hint, QWidget* parent);

    // The read failed: the message is shown, in place of `part` when given.
    void show_failure(const QString& message, QWidget* part = nullptr);
    // A later read succeeded: `part` is shown again and the panel hidden.
    void give_way_to(QWidget* part);

    QString message() const;

private:
    QLabel* message_;
};

}  // namespace lumiro
