#pragma once

#include <QString>
#include <exception>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <vector>

#include "core/settings/failure_text.h"
#include "core/store/database.h"
#include "core/texts/localization.h"
#include "gui/common/prompts.h"
#include "gui/common/undo_history.h"

namespace lumiro {

// What a dialog may use of the application: the store, the texts, the
// prompts and the steps that can be undone, where every change the user makes
// is kept. Dialogs say what happened through their signals; what to redraw is
// the frame's decision alone.
struct DialogContext {
    Database& db;
    const Localization& loc;
    Prompts& prompts;
    UndoHistory& history;

    QString tq(std::string_view key, std::initializer_list<NamedValue> values = {}) const {
        return QString::fromStdString(loc.t(key, values));
    }
    // A failure of the store in an error box titled msg_error, in the user's words.
    void show_store_error(const std::exception& failure) const {
        prompts.error(tq("msg_error"), QString::fromStdString(failure_text(failure, loc)));
    }
};

// The categories and people a task or template dialog offers, read as it
// opens; nothing when the store fails, whose failure has then been shown.
struct DialogChoices {
    std::vector<Category> categories;
    std::vector<Person> people;
};
inline std::optional<DialogChoices> read_dialog_choices(const DialogContext& context) {
    try {
        return DialogChoices{context.db.get_categories(), context.db.get_people()};
    } catch (const std::exception& failure) {
        context.show_store_error(failure);
        return std::nullopt;
    }
}

}  // namespace lumiro
