#pragma once

#include <QWidget>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

#include "core/base/logger.h"
#include "core/base/records.h"
#include "gui/common/dialog_context.h"

namespace lumiro {

// The dashboard: today's figures, the focus list (or the first search
// results) and the count of tasks by status. It owns its widgets; the frame
// makes a new one whenever the dashboard is drawn again.
class DashboardView : public QWidget {
    Q_OBJECT

public:
    // How many of a search's results take the focus list's place.
    static constexpr std::int64_t kSearchRowsShown = 10;

    // Draws the frame and title only; fill or show_failure draws the body.
    DashboardView(const DialogContext& context, std::shared_ptr<AppLogger> logger, QWidget* parent);

    // Reads everything, then draws; non-empty search results replace the
    // focus list. A failed read shows why in place of the body.
    void fill(const std::optional<std::vector<TaskRow>>& search_results);
    void show_failure(const std::exception& failure);

private:
    DialogContext context_;
    std::shared_ptr<AppLogger> logger_;
};

}  // namespace lumiro
