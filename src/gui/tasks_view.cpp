#include "gui/lumiro_app.h"

namespace lumiro {

void LumiroApp::show_tasks() {}
void LumiroApp::refresh_tasks_table() {}
void LumiroApp::on_task_select() {}
void LumiroApp::show_task_details(std::int64_t) {}
void LumiroApp::change_task_status(const std::string&) {}
void LumiroApp::complete_selected_task() {}
void LumiroApp::edit_selected_task() {}
void LumiroApp::delete_selected_task() {}

}  // namespace lumiro
