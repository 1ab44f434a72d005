#include "gui/common/undo_notice.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "gui/common/theme.h"

namespace lumiro {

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
        hide();
        emit button_clicked();
    });

    timer_ = new QTimer(this);
    timer_->setSingleShot(true);
    timer_->setInterval(kShownMs);
    connect(timer_, &QTimer::timeout, this, &QWidget::hide);

    setAttribute(Qt::WA_ShowWithoutActivating);
    // Long names are cut by the label rather than widening the window.
    text_->setMinimumWidth(1);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    hide();
    // A row of its own under the area's parts: shown, it takes room from
    // them instead of lying over the last rows of a table.
    if (auto* rows = qobject_cast<QBoxLayout*>(area->layout())) {
        rows->addWidget(this, 0, Qt::AlignHCenter);
    }
}

void UndoNotice::show_text(const QString& text, const QString& button_text) {
    text_->setText(text);
    button_->setText(button_text);
    show();
    timer_->start();
}

QString UndoNotice::text() const {
    return text_->text();
}

}  // namespace lumiro
