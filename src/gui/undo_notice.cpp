/*
 * Lays a small dark bar over the lower edge of another widget, with one line of text and one
 * button. show_text() fills, places and raises it and starts a timer that hides it again; an event
 * filter on the area keeps it in place when the area changes size.
 */
#include "gui/undo_notice.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "gui/theme.h"

namespace lumiro {
namespace {

constexpr int kMargin = 16;

}  // namespace

UndoNotice::UndoNotice(QWidget* area) : QFrame(area) {
    setObjectName(QStringLiteral("undo_notice"));
    setStyleSheet(
        QStringLiteral("QFrame#undo_notice { background-color: #323232; border-radius: 4px; }"
                       "QLabel { color: white; }"
                       "QPushButton { color: #8AB4F8; background: transparent; border: none;"
                       " font-weight: bold; padding: 4px 8px; }"
                       "QPushButton:hover { color: white; }"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(14, 6, 6, 6);
    layout->setSpacing(12);
    text_ = new QLabel(this);
    text_->setObjectName(QStringLiteral("undo_notice_text"));
    text_->setFont(theme::arial(10));
    text_->setTextFormat(Qt::PlainText);
    layout->addWidget(text_);
    button_ = new QPushButton(this);
    button_->setObjectName(QStringLiteral("undo_notice_button"));
    button_->setFont(theme::arial(10, true));
    button_->setCursor(Qt::PointingHandCursor);
    // The keyboard has Ctrl+Z; a click here must not pull the focus from
    // where the user is working.
    button_->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(button_);
    connect(button_, &QPushButton::clicked, this, [this] {
        // Hiding comes before the signal: a receiver may call show_text() at once, and a later
        // hide() would take the new text away.
        hide();
        emit button_clicked();
    });

    timer_ = new QTimer(this);
    timer_->setSingleShot(true);
    timer_->setInterval(kShownMs);
    connect(timer_, &QTimer::timeout, this, &QWidget::hide);

    setAttribute(Qt::WA_ShowWithoutActivating);
    hide();
    // A child is not told when its parent is resized, hence the filter. The area must not be null.
    area->installEventFilter(this);
}

void UndoNotice::show_text(const QString& text, const QString& button_text) {
    text_->setText(text);
    button_->setText(button_text);
    // The size has to fit the new text before place() can centre it.
    adjustSize();
    place();
    show();
    raise();
    // Starting a running timer begins its interval again, so a new text gets its full time.
    timer_->start();
}

QString UndoNotice::text() const {
    return text_->text();
}

bool UndoNotice::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parent() && event->type() == QEvent::Resize && isVisible()) place();
    return QFrame::eventFilter(watched, event);
}

void UndoNotice::place() {
    const QWidget* area = parentWidget();
    if (!area) return;
    // A very long name is cut by the label rather than pushing the notice off the window.
    const int widest = std::max(200, area->width() - 2 * kMargin);
    // An area 800 wide allows 768; below 232 the floor of 200 applies.
    if (width() > widest) resize(widest, height());
    move((area->width() - width()) / 2, area->height() - height() - kMargin);
}

}  // namespace lumiro
