#include "gui/common/theme.h"

#include <fontconfig/fontconfig.h>

#include <QApplication>
#include <QBoxLayout>
#include <QEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPalette>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QStyleFactory>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <vector>

namespace lumiro::theme {

QFont arial(int point_size, bool bold) {
    QFont font(QStringLiteral("Arial"), point_size);
    font.setBold(bold);
    return font;
}

void prefer_colour_emoji() {
    // The text fonts come first, so letters and digits never change; for a
    // character they lack, the colour emoji font is asked before any other
    // fallback (DejaVu Sans has monochrome ⚙ ✏ ⚠ and would win otherwise).
    // The toolkit does not yet choose by the emoji variation selector.
    static const char* const kRule = R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig>
  <match target="pattern">
    <test name="family"><string>Liberation Sans</string></test>
    <edit name="family" mode="append" binding="strong"><string>Noto Color Emoji</string></edit>
  </match>
</fontconfig>)";
    static const bool loaded = [] {
        if (!FcInit()) return false;
        return FcConfigParseAndLoadFromMemory(FcConfigGetCurrent(), reinterpret_cast<const FcChar8*>(kRule),
                                              FcTrue) == FcTrue;
    }();
    (void)loaded;
}

QFont plain_symbols(int point_size) {
    QFont font(QStringLiteral("DejaVu Sans"), point_size);
    font.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans")});
    return font;
}

QPalette light_palette() {
    const QColor black(0x1a, 0x1a, 0x1a);
    const QColor panel(0xf0, 0xf0, 0xf0);
    QPalette palette;
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool disabled = group == QPalette::Disabled;
        // Disabled text still meets 4.5:1 on white and on the panels.
        const QColor text = disabled ? QColor(0x6b, 0x6b, 0x6b) : black;
        palette.setColor(group, QPalette::Window, panel);
        palette.setColor(group, QPalette::WindowText, text);
        palette.setColor(group, QPalette::Base, disabled ? panel : QColor(Qt::white));
        palette.setColor(group, QPalette::AlternateBase, QColor(0xf7, 0xf7, 0xf7));
        palette.setColor(group, QPalette::Text, text);
        palette.setColor(group, QPalette::Button, panel);
        palette.setColor(group, QPalette::ButtonText, text);
        palette.setColor(group, QPalette::BrightText, Qt::white);
        // The tables' selected rows are on the primary colour, where black reads and white does not.
        palette.setColor(group, QPalette::Highlight, disabled ? QColor(0xc8, 0xc8, 0xc8) : QColor(kPrimary));
        palette.setColor(group, QPalette::HighlightedText, black);
        palette.setColor(group, QPalette::ToolTipBase, QColor(0xff, 0xff, 0xdc));
        palette.setColor(group, QPalette::ToolTipText, black);
        palette.setColor(group, QPalette::PlaceholderText, QColor(0x6b, 0x6b, 0x6b));
        palette.setColor(group, QPalette::Link, QColor(0x0b, 0x57, 0xd0));
        palette.setColor(group, QPalette::LinkVisited, QColor(0x6a, 0x1b, 0x9a));
        palette.setColor(group, QPalette::Light, Qt::white);
        palette.setColor(group, QPalette::Midlight, QColor(0xe3, 0xe3, 0xe3));
        palette.setColor(group, QPalette::Mid, QColor(0xa0, 0xa0, 0xa0));
        palette.setColor(group, QPalette::Dark, QColor(0x80, 0x80, 0x80));
        palette.setColor(group, QPalette::Shadow, QColor(0x50, 0x50, 0x50));
    }
    return palette;
}

void apply_application_theme() {
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) QApplication::setStyle(fusion);
    // After the style, which would otherwise bring its own palette along.
    QApplication::setPalette(light_palette());
    QApplication::setFont(arial(10));
}

namespace {
double luminance(const QColor& colour) {
    const auto channel = [](double c) {
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = colour.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) + 0.0722 * channel(rgb.blueF());
}
}  // namespace

double contrast_ratio(const QColor& a, const QColor& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

const char* text_on(const char* background) {
    return contrast_ratio(QColor(QLatin1String(background)), Qt::white) >= 4.5 ? "white" : "#1a1a1a";
}

QRect available_area(const QWidget* window) {
    const QScreen* screen = nullptr;
    if (window) {
        const QWidget* top = window->window();
        if (top->windowHandle()) screen = top->windowHandle()->screen();
        if (!screen && top->parentWidget()) screen = top->parentWidget()->window()->screen();
        if (!screen) screen = top->screen();
    }
    if (!screen) screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

namespace {
// The window manager's frame round the window, as far as it is known: the
// window's own once shown, else its parent window's.
QSize frame_allowance(const QWidget* window) {
    for (const QWidget* w = window; w; w = w->parentWidget() ? w->parentWidget()->window() : nullptr) {
        const QRect frame = w->frameGeometry();
        const QRect inner = w->geometry();
        if (w->isVisible() && frame != inner) return frame.size() - inner.size();
    }
    return {0, 0};
}
}  // namespace

namespace {
void fit_now(QWidget* window, const QSize& preferred, const QSize& minimum) {
    const QSize room = available_area(window).size() - frame_allowance(window);
    window->setMinimumSize(minimum.expandedTo(QSize(0, 0)).boundedTo(room));
    window->resize(preferred.boundedTo(room));
}

// The frame is known only once the window is shown, and the screen may
// change: the window is fitted again then, and kept inside the area.
class ScreenFit : public QObject {
public:
    ScreenFit(QWidget* window, const QSize& minimum) : QObject(window), window_(window), minimum_(minimum) {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_ &&
            (event->type() == QEvent::Show || event->type() == QEvent::ScreenChangeInternal))
            refit();
        return false;
    }

private:
    void refit() {
        const QRect area = available_area(window_);
        const QSize room = area.size() - frame_allowance(window_);
        window_->setMinimumSize(minimum_.expandedTo(QSize(0, 0)).boundedTo(room));
        if (window_->width() > room.width() || window_->height() > room.height())
            window_->resize(window_->size().boundedTo(room));
        QRect frame = window_->frameGeometry();
        if (area.contains(frame)) return;
        frame.moveRight(std::min(frame.right(), area.right()));
        frame.moveBottom(std::min(frame.bottom(), area.bottom()));
        frame.moveLeft(std::max(frame.left(), area.left()));
        frame.moveTop(std::max(frame.top(), area.top()));
        window_->move(frame.topLeft());
    }

    QWidget* window_;
    QSize minimum_;
};
}  // namespace

void fit_to_screen(QWidget* window, const QSize& preferred, const QSize& minimum) {
    fit_now(window, preferred, minimum);
    new ScreenFit(window, minimum);
}

void centre_on(QWidget* window, const QWidget* over) {
    const QRect area = available_area(over);
    const QSize frame = frame_allowance(window);
    QRect placed(QPoint(0, 0), window->size() + frame);
    placed.moveCenter(over->window()->frameGeometry().center());
    // Inside the area where it fits; its top left corner in view where it does not.
    placed.moveRight(std::min(placed.right(), area.right()));
    placed.moveBottom(std::min(placed.bottom(), area.bottom()));
    placed.moveLeft(std::max(placed.left(), area.left()));
    placed.moveTop(std::max(placed.top(), area.top()));
    window->move(placed.topLeft());
}

QScrollArea* scroll_form(QWidget* window, int kept_at_foot) {
    auto* outer = qobject_cast<QBoxLayout*>(window->layout());
    if (!outer) return nullptr;
    auto* body = new QWidget();
    body->setObjectName(QStringLiteral("scrolled_form"));
    auto* inner = new QBoxLayout(outer->direction(), body);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(outer->spacing());
    const int moved = std::max(0, outer->count() - kept_at_foot);
    for (int i = 0; i < moved; ++i) {
        const int stretch = outer->stretch(0);
        QLayoutItem* item = outer->takeAt(0);
        if (QWidget* widget = item->widget()) {
            inner->addWidget(widget, stretch, item->alignment());
            delete item;
        } else if (QLayout* layout = item->layout()) {
            inner->addLayout(layout, stretch);
        } else {
            inner->addItem(item);
        }
    }
    auto* scroll = new QScrollArea(window);
    scroll->setObjectName(QStringLiteral("form_scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    scroll->setWidget(body);
    // The panels' colour behind the form, not the scroll area's own.
    body->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    // The form's own stretch now lies inside the scroll area; one left below
    // the buttons would only push them up.
    for (int i = outer->count() - 1; i >= 0; --i) {
        QSpacerItem* spacer = outer->itemAt(i)->spacerItem();
        if (spacer && (spacer->expandingDirections() & Qt::Vertical)) delete outer->takeAt(i);
    }
    outer->insertWidget(0, scroll, 1);
    return scroll;
}

namespace {
// More characters than any cell can show; laying out a whole text of a
// megabyte to elide it would hold the window for many seconds.
constexpr qsizetype kCellCharacters = 1000;

class FixedRowHeightDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(kRowHeight);
        return size;
    }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        option->text = clip_for_display(option->text, kCellCharacters);
    }
};
}  // namespace

QString clip_for_display(const QString& text, qsizetype characters) {
    if (text.size() <= characters) return text;
    qsizetype cut = characters;
    if (cut > 0 && text.at(cut - 1).isHighSurrogate()) --cut;
    return text.left(cut) + QChar(0x2026);
}

void style_tree_view(QTreeView* view) {
    // A table: no tree column, whole rows selected, headings that do not sort.
    view->setRootIsDecorated(false);
    view->setItemsExpandable(false);
    view->setAllColumnsShowFocus(true);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setSortingEnabled(false);
    view->header()->setSectionsClickable(false);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    view->setFont(arial(10));
    view->header()->setFont(arial(10, true));
    view->setUniformRowHeights(true);
    view->setItemDelegate(new FixedRowHeightDelegate(view));
    QPalette palette = view->palette();
    palette.setColor(QPalette::Active, QPalette::Highlight, QColor(kPrimary));
    palette.setColor(QPalette::Inactive, QPalette::Highlight, QColor(kPrimary));
    view->setPalette(palette);
}

namespace {
// Fits a table's columns into its width whenever the width changes: the
// giving column takes what the others leave; when that is less than it
// needs, the others shrink in proportion, never below their headings.
class ColumnFit : public QObject {
public:
    ColumnFit(QTreeView* view, int column)
        : QObject(view), view_(view), viewport_(view->viewport()), column_(column) {
        for (int c = 0; c < view->header()->count(); ++c) given_.push_back(view->header()->sectionSize(c));
        view->header()->setStretchLastSection(false);
        viewport_->installEventFilter(this);
        fit();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The viewport still sends events while the view is being destroyed,
        // when the view must not be called any more: compare, don't ask it.
        if (event->type() == QEvent::Resize && watched == viewport_) fit();
        return false;
    }

private:
    void fit() {
        QHeaderView* header = view_->header();
        const int columns = std::min<int>(header->count(), static_cast<int>(given_.size()));
        if (column_ >= columns) return;
        const int available = view_->viewport()->width();
        const int own = given_[static_cast<std::size_t>(column_)];
        const int floor = std::min(own, 160);
        int others = 0;
        for (int c = 0; c < columns; ++c)
            if (c != column_) others += given_[static_cast<std::size_t>(c)];
        // Shrink the others only as far as the giving column's floor needs.
        const double scale = others > 0 && available - floor < others
                                 ? std::max(0.0, static_cast<double>(available - floor) / others)
                                 : 1.0;
        const QFontMetrics metrics(header->font());
        int used = 0;
        for (int c = 0; c < columns; ++c) {
            if (c == column_) continue;
            const int heading =
                metrics.horizontalAdvance(header->model()->headerData(c, Qt::Horizontal).toString()) + 12;
            const int width = std::max(static_cast<int>(given_[static_cast<std::size_t>(c)] * scale),
                                       std::min(heading, given_[static_cast<std::size_t>(c)]));
            header->resizeSection(c, width);
            used += width;
        }
        header->resizeSection(column_, std::max(available - used, std::min(floor, 60)));
    }

    QTreeView* view_;
    QObject* viewport_;
    int column_;
    std::vector<int> given_;
};
}  // namespace

void let_column_give_way(QTreeView* view, int column) {
    new ColumnFit(view, column);
}

QWidget* padded(QWidget* child, int left, int top, int right, int bottom) {
    auto* holder = new QWidget(child->parentWidget());
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(left, top, right, bottom);
    layout->setSpacing(0);
    layout->addWidget(child);
    return holder;
}

QString button_style(const char* background, int font_points, bool bold, int pad_x, int pad_y) {
    return QStringLiteral(
               "QPushButton { background-color: %1; color: %6; font-family: Arial; "
               "font-size: %2pt; font-weight: %3; padding: %4px %5px; border: none; }"
               "QPushButton:disabled { color: #e0e0e0; }")
        .arg(QLatin1String(background))
        .arg(font_points)
        .arg(bold ? QStringLiteral("bold") : QStringLiteral("normal"))
        .arg(pad_y)
        .arg(pad_x)
        .arg(QLatin1String(text_on(background)));
}

}  // namespace lumiro::theme
