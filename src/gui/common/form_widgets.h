#pragma once

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QString>
#include <QTextDocument>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>

#include "gui/common/theme.h"

// Small pieces shared by the task and template dialogs.
namespace lumiro::form {

inline constexpr const char* kPriorities[] = {"LOW", "NORMAL", "HIGH"};
inline constexpr const char* kRules[] = {"DAILY", "WEEKLY", "MONTHLY", "YEARLY"};

// The width of so many average characters of the font, as entry widths are given.
inline int char_width(const QFont& font, int characters) {
    return QFontMetrics(font).horizontalAdvance(QLatin1Char('0')) * characters;
}

inline QLabel* caption(const QString& text, QWidget* parent, int points = 10, bool bold = true) {
    auto* label = new QLabel(text, parent);
    label->setFont(theme::arial(points, bold));
    return label;
}

// A button of a dialog's action row in the given colour and size; Enter
// elsewhere in the dialog never presses it.
inline QPushButton* action_button(const QString& text, const char* object_name, const char* background,
                                  bool bold, QWidget* parent, int points = 11, int pad_x = 20,
                                  int pad_y = 8) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(object_name));
    button->setAutoDefault(false);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(theme::button_style(background, points, bold, pad_x, pad_y));
    return button;
}

// One radio button per priority code, named priority_<code>, in the group.
// What a screen reader says for a field under this caption: its words without the colon.
inline QString spoken(QString caption) {
    while (caption.endsWith(u' ') || caption.endsWith(u':') || caption.endsWith(u'：')) caption.chop(1);
    return caption;
}

// The radios show the codes; `tq` gives the names a screen reader speaks.
inline QWidget* priority_row(QWidget* parent, QButtonGroup* group, int side_margin, int spacing,
                             const std::function<QString(const char*)>& tq) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(side_margin, 0, side_margin, 0);
    layout->setSpacing(spacing);
    for (const char* code : kPriorities) {
        auto* radio = new QRadioButton(QLatin1String(code), row);
        radio->setObjectName(QStringLiteral("priority_%1").arg(QLatin1String(code)));
        radio->setAccessibleName(tq(("a11y_priority_" + QString::fromLatin1(code).toLower()).toLatin1()));
        group->addButton(radio);
        layout->addWidget(radio);
    }
    return row;
}

// A one-line entry so many characters wide.
inline QLineEdit* entry(QWidget* parent, const char* object_name, int characters, int points) {
    auto* line = new QLineEdit(parent);
    line->setObjectName(QLatin1String(object_name));
    line->setFont(theme::arial(points));
    line->setFixedWidth(char_width(line->font(), characters) + 10);
    // Qt cuts text at 32,767 characters by default; a longer stored title
    // would be shortened by merely opening and saving it.
    line->setMaxLength(std::numeric_limits<int>::max());
    return line;
}

// A read-only choice so many characters wide; the extra room is the arrow's.
inline QComboBox* choice(QWidget* parent, const char* object_name, int characters) {
    auto* box = new QComboBox(parent);
    box->setObjectName(QLatin1String(object_name));
    box->setEditable(false);
    box->setFont(theme::arial(10));
    box->setFixedWidth(char_width(box->font(), characters) + 30);
    return box;
}

// A multi-line text box of so many characters by so many lines. Tab moves
// on to the next field instead of typing a tab character.
inline QPlainTextEdit* text_box(QWidget* parent, const char* object_name, int characters, int lines) {
    auto* box = new QPlainTextEdit(parent);
    box->setObjectName(QLatin1String(object_name));
    box->setTabChangesFocus(true);
    box->setFont(theme::arial(10));
    const int margins = 2 * (box->frameWidth() + static_cast<int>(box->document()->documentMargin()));
    box->setFixedSize(char_width(box->font(), characters) + margins,
                      QFontMetrics(box->font()).lineSpacing() * lines + margins);
    return box;
}

// A top-level window of its own, in front of the main window and blocking it.
// A plain widget with the dialog flag, not a QDialog: Enter and Escape must
// not press a default button or close the window.
inline void make_modal_window(QWidget* window, const char* object_name, const QString& title, int width,
                              int height) {
    window->setWindowFlag(Qt::Dialog, true);
    window->setObjectName(QLatin1String(object_name));
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowModality(Qt::ApplicationModal);
    window->setWindowTitle(title);
    window->setFont(theme::arial(10));
    theme::fit_to_screen(window, QSize(width, height), QSize());
}

// Tab visits these fields in this order, top to bottom as they are drawn,
// and the first one has the focus when the window opens. Hidden and
// disabled ones are skipped by Tab as usual.
inline void tab_chain(const QList<QWidget*>& fields) {
    QWidget* previous = nullptr;
    for (QWidget* field : fields) {
        if (!field) continue;
        if (previous) {
            QWidget::setTabOrder(previous, field);
        } else {
            field->setFocus(Qt::OtherFocusReason);
        }
        previous = field;
    }
}
inline void tab_chain(std::initializer_list<QWidget*> fields) {
    tab_chain(QList<QWidget*>(fields));
}

// Tab stops at the checked one of these exclusive buttons (the first when
// none is checked); the arrow keys move between them as usual.
inline void tab_stops_at_checked(const QList<QAbstractButton*>& buttons) {
    const auto update = [buttons] {
        bool any_checked = false;
        for (QAbstractButton* button : buttons) any_checked = any_checked || button->isChecked();
        for (QAbstractButton* button : buttons) {
            const bool stop = button->isChecked() || (!any_checked && button == buttons.first());
            button->setFocusPolicy(stop ? Qt::StrongFocus : Qt::ClickFocus);
        }
    };
    for (QAbstractButton* button : buttons)
        QObject::connect(button, &QAbstractButton::toggled, button, update);
    update();
}

// Reads a whole number written in decimal digits with an optional sign and
// surrounding blanks. Empty text, fractions, letters and numbers beyond the
// 64-bit range give nothing.
inline std::optional<std::int64_t> parse_whole_number(const QString& text) {
    const QString trimmed = text.trimmed();
    qsizetype position = 0;
    bool negative = false;
    if (position < trimmed.size() && (trimmed[position] == u'+' || trimmed[position] == u'-')) {
        negative = trimmed[position] == u'-';
        ++position;
    }
    if (position == trimmed.size()) return std::nullopt;
    // Accumulated as a negative value so that the lowest number fits too.
    constexpr std::int64_t kLowest = std::numeric_limits<std::int64_t>::min();
    std::int64_t value = 0;
    for (; position < trimmed.size(); ++position) {
        const QChar ch = trimmed[position];
        if (ch.category() != QChar::Number_DecimalDigit) return std::nullopt;
        const int digit = ch.digitValue();
        if (digit < 0 || value < (kLowest + digit) / 10) return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        if (value == kLowest) return std::nullopt;
        value = -value;
    }
    return value;
}

// The id of the first row in list order whose name is exactly the given text.
template <typename Rows>
std::optional<std::int64_t> first_id_named(const Rows& rows, const QString& name) {
    const std::string wanted = name.toStdString();
    for (const auto& row : rows) {
        if (row.name == wanted) return row.id;
    }
    return std::nullopt;
}

}  // namespace lumiro::form
