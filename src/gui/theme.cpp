#include "gui/theme.h"

#include <fontconfig/fontconfig.h>

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <algorithm>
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

void apply_application_theme() {
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) QApplication::setStyle(fusion);
    QApplication::setFont(arial(10));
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
               "QPushButton { background-color: %1; color: white; font-family: Arial; "
               "font-size: %2pt; font-weight: %3; padding: %4px %5px; border: none; }"
               "QPushButton:disabled { color: #e0e0e0; }")
        .arg(QLatin1String(background))
        .arg(font_points)
        .arg(bold ? QStringLiteral("bold") : QStringLiteral("normal"))
        .arg(pad_y)
        .arg(pad_x);
}

}  // namespace lumiro::theme
