#pragma once

#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>
#include <string>

#include "core/texts/localization.h"

class QComboBox;
class QLineEdit;
class QTimer;

namespace lumiro {

// The top bar's search entry and quick date filter. Each key's query is
// reported once the keys queued with it are handled; the grey placeholder stands in for an empty box and is
// never a query. On a view that cannot filter the box is greyed out with a word why, and what was typed comes
// back with the next view that can.
class SearchBar : public QWidget {
    Q_OBJECT

public:
    SearchBar(const Localization& loc, QWidget* parent);

    QLineEdit* entry() const { return entry_; }
    QComboBox* filter_box() const { return filter_box_; }

    // The query in the box; empty for none, the placeholder, or a greyed-out box.
    QString query() const;
    // The date filter's choice as the store names it; none for all dates.
    std::optional<std::string> date_filter() const;
    // Chooses the date filter by its caption key (filter_all, filter_today, ...).
    void choose_date(const char* caption_key);

    // Usable where the view shown filters by it, greyed out elsewhere.
    void set_searchable(bool searchable);
    // Ctrl+F: the entry takes the focus, as a click would give it.
    void focus();
    // Reacts to the box's text as typing does: a pause, or at once for an empty box.
    void recheck();
    // Reports the query after the pause again, when there is one.
    void restart_pause();
    void cancel_pause();
    bool pause_running() const;
    // Lets go of the entry's events; after it the bar only reports.
    void stop_watching();

signals:
    // A query typed (keys queued together count as one).
    void query_changed(const QString& text, const std::optional<std::string>& date_filter);
    // The box was emptied; the view goes back to its unfiltered list.
    void query_cleared();
    void date_filter_changed(const std::optional<std::string>& date_filter);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString tq(std::string_view key) const { return QString::fromStdString(loc_.t(key)); }
    void show_placeholder();
    void emit_query();

    const Localization& loc_;
    QPointer<QLineEdit> entry_;
    QPointer<QComboBox> filter_box_;
    QTimer* pause_ = nullptr;
    bool searchable_ = true;
    // The query typed before a view without search was shown.
    QString held_query_;
    const QObject* watched_ = nullptr;
};

}  // namespace lumiro
