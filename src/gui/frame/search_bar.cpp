#include "gui/frame/search_bar.h"

#include <QComboBox>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QTimer>
#include <algorithm>

#include "core/store/database.h"
#include "gui/common/shortcuts.h"
#include "gui/common/theme.h"

namespace lumiro {
namespace {

constexpr const char* kSearchGrey = theme::kQuietText;
constexpr const char* kSearchBlack = "black";
// A read starts at each key and the next key stops it, so nothing is gained
// by waiting; the timer only folds the keys handled in one turn of the event
// loop (a paste, a burst of queued keys) into one query.
constexpr int kSearchPauseMs = 0;

void set_text_colour(QLineEdit* entry, const char* colour) {
    QPalette palette = entry->palette();
    palette.setColor(QPalette::Text, QColor(QLatin1String(colour)));
    entry->setPalette(palette);
}

int char_width(const QFont& font, int characters) {
    return QFontMetrics(font).horizontalAdvance(QLatin1Char('0')) * characters;
}

}  // namespace

SearchBar::SearchBar(const Localization& loc, QWidget* parent) : QWidget(parent), loc_(loc) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* search_group = new QWidget(this);
    auto* search_layout = new QHBoxLayout(search_group);
    search_layout->setContentsMargins(10, 10, 10, 10);
    search_layout->setSpacing(5);
    auto* magnifier = new QLabel(QStringLiteral("🔍"), search_group);
    magnifier->setFont(theme::arial(12));
    search_layout->addWidget(magnifier);
    entry_ = new QLineEdit(search_group);
    entry_->setObjectName(QStringLiteral("search_entry"));
    entry_->setAccessibleName(tq("search_placeholder"));
    entry_->setFont(theme::arial(10));
    entry_->setFixedWidth(char_width(entry_->font(), 30) + 8);
    entry_->setToolTip(keys::tooltip(tq("search_placeholder"), keys::find()));
    search_layout->addWidget(entry_);
    layout->addWidget(search_group);

    auto* filter_group = new QWidget(this);
    auto* filter_layout = new QHBoxLayout(filter_group);
    filter_layout->setContentsMargins(20, 10, 20, 10);
    filter_layout->setSpacing(5);
    auto* filter_label = new QLabel(tq("filter_label"), filter_group);
    filter_label->setFont(theme::arial(10, true));
    filter_layout->addWidget(filter_label);
    filter_box_ = new QComboBox(filter_group);
    filter_box_->setObjectName(QStringLiteral("filter_box"));
    filter_label->setBuddy(filter_box_);
    filter_box_->setEditable(false);
    filter_box_->setFont(theme::arial(10));
    for (const char* key : {"filter_all", "filter_today", "filter_7days", "filter_30days"}) {
        filter_box_->addItem(tq(key));
    }
    filter_box_->setCurrentIndex(0);
    filter_box_->setFixedWidth(char_width(filter_box_->font(), 15) + 30);
    filter_layout->addWidget(filter_box_);
    layout->addWidget(filter_group);
    connect(filter_box_, &QComboBox::activated, this,
            [this](int) { emit date_filter_changed(date_filter()); });

    pause_ = new QTimer(this);
    pause_->setSingleShot(true);
    pause_->setInterval(kSearchPauseMs);
    connect(pause_, &QTimer::timeout, this, &SearchBar::emit_query);
    show_placeholder();
    // Every change after this one counts, the placeholder's own comings and
    // goings included; only a pause in typing reports a query.
    connect(entry_, &QLineEdit::textChanged, this, &SearchBar::recheck);
    watched_ = entry_;
    entry_->installEventFilter(this);
}

QString SearchBar::query() const {
    if (!entry_ || !entry_->isEnabled()) return {};
    const QString typed = entry_->text().trimmed();
    return typed == tq("search_placeholder") ? QString() : typed;
}

std::optional<std::string> SearchBar::date_filter() const {
    const QString date = filter_box_ ? filter_box_->currentText() : QString();
    if (date == tq("filter_today")) return std::string(FILTER_DATE_TODAY);
    if (date == tq("filter_7days")) return std::string(FILTER_DATE_7D);
    if (date == tq("filter_30days")) return std::string(FILTER_DATE_30D);
    return std::nullopt;
}

void SearchBar::choose_date(const char* caption_key) {
    if (filter_box_) filter_box_->setCurrentIndex(std::max(0, filter_box_->findText(tq(caption_key))));
}

void SearchBar::recheck() {
    if (!searchable_ || !entry_) return;
    const QString typed = entry_->text().trimmed();
    if (typed.isEmpty() || typed == tq("search_placeholder")) {
        pause_->stop();
        emit query_cleared();
        return;
    }
    // Reported once the keys already queued are handled.
    pause_->start();
}

void SearchBar::emit_query() {
    if (!entry_) return;
    const QString typed = entry_->text().trimmed();
    if (typed.isEmpty() || typed == tq("search_placeholder")) return;
    emit query_changed(typed, date_filter());
}

void SearchBar::restart_pause() {
    if (!query().isEmpty()) pause_->start();
}

void SearchBar::cancel_pause() {
    pause_->stop();
}

bool SearchBar::pause_running() const {
    return pause_->isActive();
}

void SearchBar::show_placeholder() {
    entry_->setText(tq("search_placeholder"));
    set_text_colour(entry_, kSearchGrey);
}

void SearchBar::set_searchable(bool searchable) {
    searchable_ = searchable;
    if (!entry_ || searchable == entry_->isEnabled()) return;
    // The view is being switched; the text set here is no typing to wait for.
    const QSignalBlocker quiet(entry_);
    if (!searchable) {
        const QString typed = entry_->text();
        held_query_ = typed == tq("search_placeholder") ? QString() : typed;
        // Disabled first: losing the focus would otherwise put the placeholder back.
        entry_->setEnabled(false);
        entry_->setText(QString());
        entry_->setPlaceholderText(tq("search_not_here"));
        entry_->setToolTip(tq("search_not_here"));
        return;
    }
    entry_->setEnabled(true);
    entry_->setPlaceholderText(QString());
    entry_->setToolTip(keys::tooltip(tq("search_placeholder"), keys::find()));
    if (held_query_.isEmpty()) {
        show_placeholder();
    } else {
        entry_->setText(held_query_);
        set_text_colour(entry_, kSearchBlack);
    }
    held_query_.clear();
}

void SearchBar::focus() {
    if (!entry_) return;
    // The focus change goes through the entry's own focus handling, which
    // takes the grey placeholder away; a real query is selected for retyping.
    entry_->setFocus(Qt::ShortcutFocusReason);
    if (entry_->text() != tq("search_placeholder")) entry_->selectAll();
}

void SearchBar::stop_watching() {
    if (entry_) entry_->removeEventFilter(this);
    watched_ = nullptr;
}

bool SearchBar::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (watched != watched_ || !entry_) return QWidget::eventFilter(watched, event);
    if (type == QEvent::ShortcutOverride) {
        // The box claims Ctrl+Z even with nothing of its own to take back;
        // then the keys go to the window's undo and redo instead.
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->matches(QKeySequence::Undo) && !entry_->isUndoAvailable()) ||
            (key->matches(QKeySequence::Redo) && !entry_->isRedoAvailable()))
            return true;
    }
    if (type == QEvent::FocusIn && entry_->text() == tq("search_placeholder")) {
        // Not clear(), which the box could undo: Ctrl+Z would bring the placeholder back as text.
        entry_->setText(QString());
        set_text_colour(entry_, kSearchBlack);
    } else if (type == QEvent::FocusOut && entry_->text().isEmpty() && entry_->isEnabled()) {
        show_placeholder();
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace lumiro
