#pragma once

#include <QFrame>
#include <QString>

class QLabel;
class QPushButton;
class QTimer;

namespace lumiro {

// A small notice at the foot of the window naming a change, with one
// button (Undo or Redo). It takes no focus and no answer, and goes by itself
// after a few seconds, so it never stands in the user's way.
class UndoNotice : public QFrame {
    Q_OBJECT

public:
    static constexpr int kShownMs = 6000;

    // Takes the last row of `area`'s box layout, centred.
    explicit UndoNotice(QWidget* area);

    void show_text(const QString& text, const QString& button_text);
    QString text() const;

signals:
    void button_clicked();

private:
    QLabel* text_;
    QPushButton* button_;
    QTimer* timer_;
};

}  // namespace lumiro
