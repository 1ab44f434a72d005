/*
 * Turns a failure into a message for the user, looking up a localized text for the kinds it
 * recognises. An exception is told apart by its dynamic type, a settings failure by its kind.
 * Whatever matches neither comes back in the failure's own words.
 */
#include "core/settings/failure_text.h"

#include "core/base/errors.h"

namespace lumiro {

std::string failure_text(const std::exception& failure, const Localization& loc) {
    if (const auto* date = dynamic_cast<const InvalidDateError*>(&failure)) {
        // The general date message is looked up first and placed inside this one, beside the
        // rejected text.
        return loc.t("msg_invalid_date_entered",
                     {{"error", loc.t("msg_invalid_date")}, {"value", date->text()}});
    }
    if (dynamic_cast<const DateOutOfRangeError*>(&failure)) return loc.t("msg_next_date_out_of_range");
    return failure.what();
}

std::string failure_text(const SettingsWriteFailure& failure, const Localization& loc) {
    using Kind = SettingsWriteFailure::Kind;
    switch (failure.kind) {
        case Kind::unreadable:
            return loc.t("msg_settings_unreadable", {{"file", failure.path}});
        case Kind::not_settings:
            return loc.t("msg_settings_not_settings", {{"file", failure.path}});
        case Kind::unwritable:
            return loc.t("msg_settings_unwritable", {{"file", failure.path}, {"error", failure.detail}});
    }
    return failure.message();
}

}  // namespace lumiro
