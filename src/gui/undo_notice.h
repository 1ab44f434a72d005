#pragma once

#include <QFrame>
#include <QString>

class QLabel;
class QPushButton;
class QTimer;

namespace lumiro {

// A small notice over the foot of the window naming a change, with one
// button (Undo or Redo). It takes no focus and no answer, and goes by itself
// after a few seconds, so it never stands in the user's way.
class UndoNotice : public QFrame {
    Q_OBJECT

public:
    static constexpr int kShownMs = 6000;

    // Lies over `area`, centred at its foot, and follows its size.
    explicit UndoNotice(QWidget* area);

    void show_text(const QString& text, const QString& button_text);
    QString text() const;

signals:
    void button_clicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();

    QLabel* text_;
    QPushButton* button_;
    QTimer* timer_;
};

}  // namespace lumiro
