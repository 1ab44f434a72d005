#pragma once

#include <exception>
#include <string>

#include "core/settings/settings_file.h"
#include "core/texts/localization.h"

namespace lumiro {

// A failure as the user reads it: in their language where we know its kind
// (a date we cannot read), otherwise the cause's own words. The log always
// takes `what()`, in English.
std::string failure_text(const std::exception& failure, const Localization& loc);

// Why the language could not be stored, in the user's language.
std::string failure_text(const SettingsWriteFailure& failure, const Localization& loc);

}  // namespace lumiro
