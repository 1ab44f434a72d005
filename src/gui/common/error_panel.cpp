/*
 * Builds a framed error box and swaps it with the part of a view it replaces. The constructor lays
 * out title, message and hint; show_failure() and give_way_to() then change only the message and
 * which widget is visible.
 */
#include "gui/common/error_panel.h"

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

#include "gui/common/theme.h"

namespace lumiro {
namespace {

QLabel* wrapped_label(const QString& text, const char* name, int points, bool bold, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setFont(theme::arial(points, bold));
    label->setWordWrap(true);
    return label;
}

}  // namespace

// The panel does not hide itself here: as a child it appears with its parent, message still empty,
// unless hide() or give_way_to() is called first.
ErrorPanel::ErrorPanel(const QString& title, const QString& hint, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("error_panel"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 10, 20, 10);
    auto* box = new QFrame(this);
    box->setObjectName(QStringLiteral("error_box"));
    box->setStyleSheet(QStringLiteral("QFrame#error_box { background-color: #fff4f4; border: 1px solid %1; }"
                                      "QLabel { background: transparent; border: none; }")
                           .arg(QLatin1String(theme::kDelete)));
    outer->addWidget(box);
    // The stretch takes the spare height, so the box stays at the top at its natural size.
    outer->addStretch(1);

    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(10);
    layout->addWidget(wrapped_label(QStringLiteral("⚠ ") + title, "error_panel_title", 14, true, box));
    message_ = wrapped_label(QString(), "error_panel_message", 11, false, box);
    // The message is what a person quotes when asking for help.
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(message_);
    auto* hint_label = wrapped_label(hint, "error_panel_hint", 10, false, box);
    hint_label->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(QLatin1String(theme::kQuietText)));
    layout->addWidget(hint_label);
}

void ErrorPanel::show_failure(const QString& message, QWidget* part) {
    message_->setText(message);
    // Hiding first keeps the layout from having to fit both widgets at once; give_way_to() keeps
    // the same order.
    if (part) part->hide();
    show();
}

void ErrorPanel::give_way_to(QWidget* part) {
    hide();
    if (part) part->show();
}

QString ErrorPanel::message() const {
    return message_->text();
}

}  // namespace lumiro
