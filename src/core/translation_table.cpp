/*
 * Holds the user interface texts as a compile-time table, one row per key with the same text in
 * five languages, and hands it out through a single read-only accessor. Fields are matched by
 * position alone, so two swapped texts still compile and show up under the wrong language.
 * Adjacent string literals join into one text, so a comma lost between two columns fuses them and
 * moves the later ones one place left. Markers such as {path} or {count} are plain characters
 * here; nothing in this code fills them in, so their spelling has to stay the same across a row's
 * languages.
 */
#include "core/translation_table.h"

namespace lumiro {

// Column order: key, Serbian (Latin), English, German, Spanish, Chinese (simplified).
// Rows sharing a text on purpose (e.g. msg_task_created / msg_task_created_success)
// are kept separate because different screens look them up independently.
// clang-format off
static constexpr TranslationRow kRows[] = {
    // nav
    {"nav_dashboard", "📊 Dashboard", "📊 Dashboard", "📊 Dashboard", "📊 Panel", "📊 仪表板"},
    {"nav_tasks", "✅ Zadaci", "✅ Tasks", "✅ Aufgaben", "✅ Tareas", "✅ 任务"},
    {"nav_obligations", "📋 Šifarnik obaveza", "📋 Obligations Catalog", "📋 Verpflichtungen Katalog",
     "📋 Catálogo de Obligaciones", "📋 义务目录"},
    {"nav_calendar", "📅 Kalendar", "📅 Calendar", "📅 Kalender", "📅 Calendario", "📅 日历"},
    {"nav_settings", "⚙️ Podešavanja", "⚙️ Settings", "⚙️ Einstellungen", "⚙️ Configuración", "⚙️ 设置"},

    // search
    {"search_placeholder", "Pretraži zadatke, osobe, tagove...", "Search tasks, people, tags...",
     "Aufgaben, Personen, Tags suchen…", "Buscar tareas, personas, etiquetas…",
     "搜索任务、人员、标签……"},

    // filter
    {"filter_label", "Filter:", "Filter:", "Filter:", "Filtro:", "筛选："},
    {"filter_all", "Sve", "All", "Alle", "Todas", "全部"},
    {"filter_today", "Danas", "Today", "Heute", "Hoy", "今天"},
    {"filter_7days", "7 dana", "7 days", "7 Tage", "7 días", "7天"},
    {"filter_30days", "30 dana", "30 days", "30 Tage", "30 días", "30天"},
    {"filter_status", "Status:", "Status:", "Status:", "Estado:", "状态："},
    {"filter_status_all", "Svi", "All", "Alle", "Todas", "全部"},
    {"filter_status_open", "Otvoreni", "Open", "Offen", "Abiertas", "未完成"},
    {"filter_status_done", "Završeni", "Done", "Erledigt", "Completadas", "已完成"},
    {"filter_status_overdue", "Kasni", "Overdue", "Überfällig", "Vencidas", "逾期"},
    {"filter_priority", "Prioritet:", "Priority:", "Priorität:", "Prioridad:", "优先级："},
    {"filter_priority_all", "Svi", "All", "Alle", "Todas", "全部"},
    {"filter_type", "Tip:", "Type:", "Typ:", "Tipo:", "类型："},
    {"filter_type_all", "Svi", "All", "Alle", "Todas", "全部"},
    {"filter_type_single", "Jednokratni", "Single", "Einmalig", "Puntuales", "一次性"},
    {"filter_type_recurring", "Ponavljajući", "Recurring", "Wiederkehrend", "Recurrentes", "重复"},

    // btn
    {"btn_new_task", "+ Novi zadatak", "+ New Task", "+ Neue Aufgabe", "+ Nueva tarea", "+ 新建任务"},
    {"btn_add_obligation", "+ Dodaj obavezu", "+ Add Obligation", "+ Verpflichtung hinzufügen",
     "+ Añadir obligación", "+ 添加义务"},
    {"btn_complete", "✅ Završi", "✅ Complete", "✅ Erledigt", "✅ Completar", "✅ 完成"},
    {"btn_edit", "✏️ Izmeni", "✏️ Edit", "✏️ Bearbeiten", "✏️ Editar", "✏️ 编辑"},
    {"btn_delete", "🗑 Obriši", "🗑 Delete", "🗑 Löschen", "🗑 Eliminar", "🗑 删除"},
    {"btn_save", "Sačuvaj", "Save", "Speichern", "Guardar", "保存"},
    {"btn_cancel", "Otkaži", "Cancel", "Abbrechen", "Cancelar", "取消"},
    {"btn_add_to_obligations", "Dodaj u moje obaveze", "Add to My Obligations",
     "Zu meinen Verpflichtungen hinzufügen", "Añadir a mis obligaciones", "添加到我的义务"},
    {"btn_close", "Zatvori", "Close", "Schließen", "Cerrar", "关闭"},
    {"btn_add", "Dodaj", "Add", "Hinzufügen", "Añadir", "添加"},
    {"btn_delete_person", "Obriši izabranu osobu", "Delete Selected Person", "Ausgewählte Person löschen",
     "Eliminar persona seleccionada", "删除所选人员"},
    {"btn_export_db", "Export DB", "Export DB", "Datenbank exportieren", "Exportar base de datos", "导出数据库"},
    {"btn_import_db", "Import DB", "Import DB", "Datenbank importieren", "Importar base de datos", "导入数据库"},
    {"btn_export_excel", "Export Excel", "Export Excel", "Excel exportieren", "Exportar a Excel",
     "导出 Excel"},
    {"btn_edit_categories", "✏️ Izmeni kategorije", "✏️ Edit Categories", "✏️ Kategorien bearbeiten",
     "✏️ Editar categorías", "✏️ 编辑类别"},
    {"btn_add_category", "➕ Dodaj kategoriju", "➕ Add Category", "➕ Kategorie hinzufügen",
     "➕ Añadir categoría", "➕ 添加类别"},
    {"btn_delete_category", "🗑 Obriši kategoriju", "🗑 Delete Category", "🗑 Kategorie löschen",
     "🗑 Eliminar categoría", "🗑 删除类别"},
    {"btn_create_backup", "💾 Kreiraj Backup", "💾 Create Backup", "💾 Sicherung erstellen",
     "💾 Crear copia de seguridad", "💾 创建备份"},
    {"btn_restore_backup", "📥 Vrati Backup", "📥 Restore Backup", "📥 Sicherung wiederherstellen",
     "📥 Restaurar copia de seguridad", "📥 恢复备份"},
    {"btn_complete_task", "✅ Završi", "✅ Complete", "✅ Erledigt", "✅ Completar", "✅ 完成"},
    {"btn_save_task", "Sačuvaj", "Save", "Speichern", "Guardar", "保存"},
    {"btn_cancel_task", "Otkaži", "Cancel", "Abbrechen", "Cancelar", "取消"},
    {"btn_proceed", "Nastavi", "Proceed", "Fortfahren", "Continuar", "继续"},
    {"btn_refresh_all", "🔄 Osveži sve podatke", "🔄 Refresh All Data", "🔄 Alle Daten aktualisieren",
     "🔄 Actualizar todos los datos", "🔄 刷新所有数据"},
    {"btn_delete_all", "🗑️ Obriši sve podatke", "🗑️ Delete All Data", "🗑️ Alle Daten löschen",
     "🗑️ Eliminar todos los datos", "🗑️ 删除所有数据"},
    {"btn_new_template", "+ Novi template", "+ New Template", "+ Neue Vorlage", "+ Nueva plantilla",
     "+ 新建模板"},

    // dashboard
    {"dashboard_title", "Dashboard", "Dashboard", "Dashboard", "Panel", "仪表板"},

    // kpi
    {"kpi_today", "✅ Danas", "✅ Today", "✅ Heute", "✅ Hoy", "✅ 今天"},
    {"kpi_overdue", "⚠️ Kasni", "⚠️ Overdue", "⚠️ Überfällig", "⚠️ Vencido", "⚠️ 逾期"},
    {"kpi_next_7days", "📅 Narednih 7 dana", "📅 Next 7 Days", "📅 Nächste 7 Tage", "📅 Próximos 7 Días",
     "📅 未来7天"},

    // focus
    {"focus_list", "Fokus lista (Top 10)", "Focus List (Top 10)", "Fokusliste (Top 10)",
     "Lista de Enfoque (Top 10)", "焦点列表（前10）"},

    // table
    {"table_due", "Rok", "Due Date", "Fälligkeit", "Vencimiento", "截止日期"},
    {"table_name", "Naziv", "Name", "Name", "Nombre", "名称"},
    {"table_category", "Kategorija", "Category", "Kategorie", "Categoría", "类别"},
    {"table_priority", "Prioritet", "Priority", "Priorität", "Prioridad", "优先级"},
    {"table_status", "Status", "Status", "Status", "Estado", "状态"},
    {"table_responsible", "Odgovorni", "Responsible", "Verantwortlich", "Responsable", "负责人"},
    {"table_recurring", "Ponavljanje", "Recurring", "Serie", "Recurrente", "重复"},
    {"table_due_header", "Rok", "Due Date", "Fälligkeit", "Vencimiento", "截止日期"},
    {"table_name_header", "Naziv", "Name", "Name", "Nombre", "名称"},
    {"table_category_header", "Kategorija", "Category", "Kategorie", "Categoría", "类别"},
    {"table_priority_header", "Prioritet", "Priority", "Priorität", "Prioridad", "优先级"},
    {"table_responsible_header", "Odgovorni", "Responsible", "Verantwortlich", "Responsable", "负责人"},
    {"table_recurring_header", "Ponavljanje", "Recurring", "Serie", "Recurrente", "重复"},
    {"table_status_header", "Status", "Status", "Status", "Estado", "状态"},

    // status
    {"status_open", "Otvoreno", "Open", "Offen", "Abierto", "打开"},
    {"status_done", "Završeno", "Done", "Erledigt", "Completado", "完成"},
    {"status_overdue", "Kasni", "Overdue", "Überfällig", "Vencido", "逾期"},

    // tasks
    {"tasks_title", "Zadaci", "Tasks", "Aufgaben", "Tareas", "任务"},
    {"tasks_header", "Lista zadataka", "Task List", "Aufgabenliste", "Lista de tareas", "任务列表"},

    // details — details_created / details_completed get their colon from the details pane
    {"details_title", "Detalji", "Details", "Details", "Detalles", "详情"},
    {"details_name", "Naziv:", "Name:", "Name:", "Nombre:", "名称："},
    {"details_description", "Opis:", "Description:", "Beschreibung:", "Descripción:", "描述："},
    {"details_due_date", "Rok:", "Due Date:", "Fälligkeit:", "Vencimiento:", "截止日期："},
    {"details_priority", "Prioritet:", "Priority:", "Priorität:", "Prioridad:", "优先级："},
    {"details_status", "Status:", "Status:", "Status:", "Estado:", "状态："},
    {"details_category", "Kategorija:", "Category:", "Kategorie:", "Categoría:", "类别："},
    {"details_responsible", "Odgovorni:", "Responsible:", "Verantwortlich:", "Responsable:", "负责人："},
    {"details_recurring", "Ponavljanje:", "Recurring:", "Serie:", "Recurrente:", "重复："},
    {"details_rule", "Pravilo:", "Rule:", "Regel:", "Regla:", "规则："},
    {"details_created", "Kreiran", "Created", "Erstellt am", "Creada", "创建时间"},
    {"details_completed", "Završen", "Completed", "Erledigt am", "Completada", "完成日期"},

    // task
    {"task_new", "Novi zadatak", "New Task", "Neue Aufgabe", "Nueva tarea", "新建任务"},
    {"task_edit", "Izmeni zadatak", "Edit Task", "Aufgabe bearbeiten", "Editar tarea", "编辑任务"},
    {"task_title_label", "Naziv:", "Name:", "Name:", "Nombre:", "名称："},
    {"task_description_label", "Opis:", "Description:", "Beschreibung:", "Descripción:", "描述："},
    {"task_due_date_label", "Rok (YYYY-MM-DD):", "Due Date (YYYY-MM-DD):", "Fälligkeitsdatum (JJJJ-MM-TT):",
     "Fecha de vencimiento (AAAA-MM-DD):", "截止日期（YYYY-MM-DD）："},
    {"task_priority_label", "Prioritet:", "Priority:", "Priorität:", "Prioridad:", "优先级："},
    {"task_category_label", "Kategorija:", "Category:", "Kategorie:", "Categoría:", "类别："},
    {"task_person_label", "Odgovorna osoba:", "Responsible Person:", "Verantwortliche Person:",
     "Persona responsable:", "负责人："},
    {"task_recurring", "Ponavljajući zadatak", "Recurring Task", "Wiederkehrende Aufgabe", "Tarea recurrente",
     "重复任务"},
    {"task_recurrence_rule", "Pravilo ponavljanja:", "Recurrence Rule:", "Wiederholungsregel:",
     "Regla de recurrencia:", "重复规则："},
    {"task_recurrence_interval", "Interval:", "Interval:", "Intervall:", "Intervalo:", "间隔："},
    {"task_details", "Detalji zadatka", "Task Details", "Aufgabendetails", "Detalles de la tarea", "任务详情"},
    {"task_type_label", "Tip zadatka:", "Task Type:", "Aufgabentyp:", "Tipo de tarea:", "任务类型："},
    {"task_type_single", "Jednokratni zadatak", "Single Task", "Einmalige Aufgabe", "Tarea puntual", "一次性任务"},
    {"task_type_from_catalog", "Iz šifarnika obaveza", "From Obligations Catalog",
     "Aus dem Verpflichtungskatalog", "Del catálogo de obligaciones", "来自义务目录"},
    {"task_name_label", "Naziv zadatka:", "Task Name:", "Aufgabenname:", "Nombre de la tarea:", "任务名称："},

    // obligations
    {"obligations_title", "Šifarnik obaveza", "Obligations Catalog", "Verpflichtungskatalog",
     "Catálogo de obligaciones", "义务目录"},
    {"obligations_subtitle", "Izaberite obavezu iz šifarnika i dodajte je u svoje zadatke",
     "Choose an obligation from the catalog and add it to your tasks",
     "Wählen Sie eine Verpflichtung aus dem Katalog und fügen Sie sie Ihren Aufgaben hinzu",
     "Elija una obligación del catálogo y añádala a sus tareas", "从目录中选择一项义务并将其添加到您的任务中"},

    // calendar
    {"calendar_title", "Kalendar", "Calendar", "Kalender", "Calendario", "日历"},
    {"calendar_tasks_for", "Zadaci za", "Tasks for", "Aufgaben am", "Tareas del", "当日任务"},
    // The day's count in the calendar, by the language's plural form (Localization::counted).
    {"calendar_badge_one", "{count} zadatak", "{count} task", "{count} Aufgabe", "{count} tarea", "{count} 个任务"},
    {"calendar_badge_few", "{count} zadatka", "{count} tasks", "{count} Aufgaben", "{count} tareas",
     "{count} 个任务"},
    {"calendar_badge_other", "{count} zadataka", "{count} tasks", "{count} Aufgaben", "{count} tareas",
     "{count} 个任务"},

    // settings
    {"settings_title", "Podešavanja", "Settings", "Einstellungen", "Configuración", "设置"},
    {"settings_people", "Korisnici / Odgovorni", "Users / Responsible", "Benutzer / Verantwortliche",
     "Usuarios / Responsables", "用户 / 负责人"},
    {"settings_backup", "Backup i razmena podataka", "Backup and Data Exchange", "Sicherung und Datenaustausch",
     "Copia de seguridad e intercambio", "备份与数据交换"},
    {"settings_catalog", "Šifarnik obaveza", "Obligations Catalog", "Verpflichtungskatalog",
     "Catálogo de obligaciones", "义务目录"},
    {"settings_language", "Jezik", "Language", "Sprache", "Idioma", "语言"},
    {"settings_rules", "Test i demo podaci", "Test and Demo Data", "Test- und Demodaten",
     "Datos de prueba y demostración", "测试与演示数据"},

    // catalog
    {"catalog_title", "Šifarnik obaveza", "Obligations Catalog", "Verpflichtungskatalog",
     "Catálogo de obligaciones", "义务目录"},
    {"catalog_description",
     "Izaberite template i dodajte ga u svoje obaveze kao ponavljajući zadatak.",
     "Select a template and add it to your obligations as a recurring task.",
     "Wählen Sie eine Vorlage aus und fügen Sie sie als wiederkehrende Aufgabe Ihren Verpflichtungen hinzu.",
     "Seleccione una plantilla y añádala a sus obligaciones como tarea recurrente.",
     "选择一个模板，并将其作为重复任务添加到您的义务中。"},

    // people — people_responsibility_label heads the note column of the people list
    {"people_title", "Korisnici i odgovorne osobe", "Users and Responsible Persons",
     "Benutzer und verantwortliche Personen", "Usuarios y personas responsables", "用户和负责人"},
    {"people_name", "Ime:", "Name:", "Name:", "Nombre:", "姓名："},
    {"people_note", "Opis (odgovornost):", "Description (responsibility):", "Beschreibung (Zuständigkeit):",
     "Descripción (responsabilidad):", "描述（职责）："},
    {"people_table_name", "Ime", "Name", "Name", "Nombre", "姓名"},
    {"people_table_note", "Napomena", "Note", "Notiz", "Nota", "备注"},
    {"people_responsibility_label", "Odgovornost", "Responsibility", "Zuständigkeit", "Responsabilidad",
     "职责"},

    // backup
    {"backup_title", "Backup, eksport i import baze", "Backup, Export and Import",
     "Sicherung, Export und Import", "Copia de seguridad, exportación e importación", "备份、导出与导入"},

    // rules
    {"rules_title", "Test pregled i generator demo podataka", "Test Summary and Demo Data Generator",
     "Testübersicht und Demodaten-Generator", "Resumen de pruebas y generador de datos de demostración",
     "测试摘要与演示数据生成器"},

    // msg
    {"msg_success", "Uspeh", "Success", "Erfolg", "Éxito", "成功"},
    {"msg_error", "Greška", "Error", "Fehler", "Error", "错误"},
    {"msg_warning", "Upozorenje", "Warning", "Warnung", "Advertencia", "警告"},
    {"msg_confirm", "Potvrda", "Confirm", "Bestätigung", "Confirmación", "确认"},
    {"msg_task_created", "Zadatak je kreiran!", "Task created!", "Aufgabe erstellt!", "Se ha creado la tarea.",
     "任务已创建！"},
    {"msg_task_updated", "Zadatak je ažuriran!", "Task updated!", "Aufgabe aktualisiert!",
     "Se ha actualizado la tarea.", "任务已更新！"},
    {"msg_task_completed", "Zadatak je završen!", "Task completed!", "Aufgabe erledigt!",
     "Se ha completado la tarea.", "任务已完成！"},
    {"msg_task_deleted", "Zadatak je obrisan!", "Task deleted!", "Aufgabe gelöscht!", "Se ha eliminado la tarea.",
     "任务已删除！"},
    {"msg_person_added", "Osoba je dodata!", "Person added!", "Person hinzugefügt!", "Se ha añadido la persona.",
     "人员已添加！"},
    {"msg_person_deleted", "Osoba je obrisana!", "Person deleted!", "Person gelöscht!",
     "Se ha eliminado la persona.", "人员已删除！"},
    {"msg_obligation_added", "Obaveza '{title}' je dodata u vaše zadatke!",
     "Obligation '{title}' added to your tasks!",
     "Verpflichtung „{title}“ wurde zu Ihren Aufgaben hinzugefügt!",
     "La obligación «{title}» se ha añadido a sus tareas.", "义务“{title}”已添加到您的任务中！"},
    {"msg_select_task", "Molimo izaberite zadatak.", "Please select a task.",
     "Bitte wählen Sie eine Aufgabe aus.", "Seleccione una tarea.", "请选择一个任务。"},
    {"msg_confirm_complete", "Da li ste sigurni da želite da završite ovaj zadatak?",
     "Are you sure you want to complete this task?", "Möchten Sie diese Aufgabe wirklich als erledigt markieren?",
     "¿Está seguro de que desea completar esta tarea?", "您确定要完成此任务吗？"},
    {"msg_confirm_delete", "Da li ste sigurni da želite da obrišete ovaj zadatak?",
     "Are you sure you want to delete this task?", "Möchten Sie diese Aufgabe wirklich löschen?",
     "¿Está seguro de que desea eliminar esta tarea?", "您确定要删除此任务吗？"},
    {"msg_confirm_delete_person", "Da li ste sigurni da želite da obrišete ovu osobu?",
     "Are you sure you want to delete this person?", "Möchten Sie diese Person wirklich löschen?",
     "¿Está seguro de que desea eliminar esta persona?", "您确定要删除此人员吗？"},
    {"msg_task_title_required", "Naziv zadatka je obavezan!", "Task title is required!",
     "Der Aufgabenname ist erforderlich!", "El nombre de la tarea es obligatorio.", "任务名称为必填项！"},
    {"msg_invalid_date", "Nevažeći format datuma", "Invalid date format", "Ungültiges Datumsformat",
     "Formato de fecha no válido", "日期格式无效"},
    {"msg_db_exported", "Baza podataka je eksportovana u {path}", "Database exported to {path}",
     "Datenbank wurde nach {path} exportiert", "Se ha exportado la base de datos a {path}", "数据库已导出到 {path}"},
    {"msg_db_imported", "Baza podataka je uvezena!", "Database imported!", "Datenbank importiert!",
     "Se ha importado la base de datos.", "数据库已导入！"},
    {"msg_excel_exported", "Zadaci su eksportovani u {path}", "Tasks exported to {path}",
     "Aufgaben wurden nach {path} exportiert", "Se han exportado las tareas a {path}", "任务已导出到 {path}"},
    {"msg_import_confirm", "Ovo će zameniti trenutnu bazu podataka. Nastaviti?",
     "This will replace the current database. Continue?",
     "Dadurch wird die aktuelle Datenbank ersetzt. Fortfahren?",
     "Esto reemplazará la base de datos actual. ¿Continuar?", "这将替换当前数据库。是否继续？"},
    {"msg_integrity_failed", "Provera integriteta baze nije uspela", "Database integrity check failed",
     "Integritätsprüfung der Datenbank fehlgeschlagen",
     "La comprobación de integridad de la base de datos ha fallado", "数据库完整性检查失败"},
    // The workbook writer is libxlsxwriter; Debian ships its headers as libxlsxwriter-dev.
    {"msg_excel_support_required",
     "Za Excel eksport su potrebne prateće biblioteke.\n"
     "Instalirajte ih komandom: sudo apt-get install libxlsxwriter-dev",
     "Excel export requires its supporting libraries.\n"
     "Install them with: sudo apt-get install libxlsxwriter-dev",
     "Der Excel-Export benötigt die zugehörigen Bibliotheken.\n"
     "Installieren Sie sie mit: sudo apt-get install libxlsxwriter-dev",
     "La exportación a Excel requiere sus bibliotecas de soporte.\n"
     "Instálelas con: sudo apt-get install libxlsxwriter-dev",
     "导出 Excel 需要相应的支持库。\n"
     "请使用以下命令安装：sudo apt-get install libxlsxwriter-dev"},
    {"msg_no_tasks_for_date", "Nema zadataka za ovaj datum", "No tasks for this date",
     "Keine Aufgaben für dieses Datum", "No hay tareas para esta fecha", "该日期没有任务"},
    {"msg_backup_created", "Backup je kreiran: {path}", "Backup created: {path}", "Sicherung erstellt: {path}",
     "Se ha creado la copia de seguridad: {path}", "备份已创建：{path}"},
    {"msg_backup_failed", "Greška pri kreiranju backup-a", "Failed to create backup",
     "Sicherung konnte nicht erstellt werden", "No se ha podido crear la copia de seguridad", "创建备份失败"},
    {"msg_backup_restored", "Backup je uspešno vraćen!", "Backup restored successfully!",
     "Sicherung erfolgreich wiederhergestellt!", "Se ha restaurado la copia de seguridad.",
     "备份已成功恢复！"},
    {"msg_restore_failed", "Greška pri vraćanju backup-a", "Failed to restore backup",
     "Sicherung konnte nicht wiederhergestellt werden", "No se ha podido restaurar la copia de seguridad",
     "恢复备份失败"},
    {"msg_restore_confirm", "Ovo će zameniti trenutnu bazu podataka sa backup-om. Nastaviti?",
     "This will replace the current database with backup. Continue?",
     "Dadurch wird die aktuelle Datenbank durch die Sicherung ersetzt. Fortfahren?",
     "Esto reemplazará la base de datos actual con la copia de seguridad. ¿Continuar?",
     "这将用备份替换当前数据库。是否继续？"},
    {"msg_confirm_delete_template", "Da li ste sigurni da želite da obrišete ovaj template?",
     "Are you sure you want to delete this template?", "Möchten Sie diese Vorlage wirklich löschen?",
     "¿Está seguro de que desea eliminar esta plantilla?", "您确定要删除此模板吗？"},
    {"msg_category_updated", "Kategorija je ažurirana!", "Category updated!", "Kategorie aktualisiert!",
     "Se ha actualizado la categoría.", "类别已更新！"},
    {"msg_category_added", "Kategorija je dodata!", "Category added!", "Kategorie hinzugefügt!",
     "Se ha añadido la categoría.", "类别已添加！"},
    {"msg_template_updated", "Template je ažuriran!", "Template updated!", "Vorlage aktualisiert!",
     "Se ha actualizado la plantilla.", "模板已更新！"},
    {"msg_select_category_delete", "Izaberite kategoriju za brisanje", "Please select a category to delete",
     "Bitte wählen Sie eine Kategorie zum Löschen aus.", "Seleccione la categoría que desea eliminar.",
     "请选择要删除的类别。"},
    {"msg_confirm_delete_category",
     "Da li ste sigurni da želite da obrišete kategoriju '{name}'?\n\nZadaci u ovoj kategoriji: {tasks}\n\n"
     "Zadaci će ostati, ali će kategorija biti uklonjena (N/A).",
     "Are you sure you want to delete category '{name}'?\n\nTasks in this category: {tasks}\n\n"
     "Tasks will remain, but the category will be cleared (N/A).",
     "Möchten Sie die Kategorie „{name}“ wirklich löschen?\n\nAufgaben in dieser Kategorie: {tasks}\n\n"
     "Die Aufgaben bleiben erhalten, aber ihre Kategorie wird entfernt (k. A.).",
     "¿Está seguro de que desea eliminar la categoría «{name}»?\n\nTareas en esta categoría: {tasks}\n\n"
     "Las tareas se conservarán, pero se quitará su categoría (N/D).",
     "您确定要删除类别“{name}”吗？\n\n此类别中的任务：{tasks}\n\n"
     "任务将保留，但其类别将被清除（无）。"},
    {"msg_category_deleted", "Kategorija je obrisana!", "Category deleted!", "Kategorie gelöscht!",
     "Se ha eliminado la categoría.", "类别已删除！"},
    {"msg_error_adding_category", "Greška pri dodavanju kategorije: {error}", "Failed to add category: {error}",
     "Fehler beim Hinzufügen der Kategorie: {error}", "Error al añadir la categoría: {error}",
     "添加类别失败：{error}"},
    {"msg_error_deleting_category", "Greška pri brisanju kategorije: {error}",
     "Failed to delete category: {error}", "Fehler beim Löschen der Kategorie: {error}",
     "Error al eliminar la categoría: {error}", "删除类别失败：{error}"},
    {"msg_category_delete_blocked_templates",
     "Kategorija se ne može obrisati jer sadrži {count} template(a). Prvo obrišite ili premestite template-e.",
     "Cannot delete this category because it contains {count} template(s). Delete or move the templates first.",
     "Die Kategorie kann nicht gelöscht werden, da sie {count} Vorlage(n) enthält. "
     "Löschen oder verschieben Sie zuerst die Vorlagen.",
     "No se puede eliminar esta categoría porque contiene {count} plantilla(s). "
     "Elimine o mueva primero las plantillas.",
     "无法删除此类别，因为它包含 {count} 个模板。请先删除或移动这些模板。"},
    {"msg_status_changed", "Status zadatka je promenjen na {status}", "Task status changed to {status}",
     "Der Aufgabenstatus wurde auf {status} geändert", "El estado de la tarea ha cambiado a {status}",
     "任务状态已更改为 {status}"},
    {"msg_category_name_exists", "Kategorija sa imenom '{name}' već postoji!",
     "Category with name '{name}' already exists!", "Eine Kategorie mit dem Namen „{name}“ existiert bereits!",
     "Ya existe una categoría con el nombre «{name}».", "名为“{name}”的类别已存在！"},
    {"msg_select_task_warning", "Molimo izaberite zadatak.", "Please select a task.",
     "Bitte wählen Sie eine Aufgabe aus.", "Seleccione una tarea.", "请选择一个任务。"},
    {"msg_confirm_complete_task", "Da li ste sigurni da želite da završite ovaj zadatak?",
     "Are you sure you want to complete this task?", "Möchten Sie diese Aufgabe wirklich als erledigt markieren?",
     "¿Está seguro de que desea completar esta tarea?", "您确定要完成此任务吗？"},
    {"msg_task_completed_success", "Zadatak je završen!", "Task completed!", "Aufgabe erledigt!",
     "Se ha completado la tarea.", "任务已完成！"},
    {"msg_task_updated_success", "Zadatak je ažuriran!", "Task updated!", "Aufgabe aktualisiert!",
     "Se ha actualizado la tarea.", "任务已更新！"},
    {"msg_task_created_success", "Zadatak je kreiran!", "Task created!", "Aufgabe erstellt!",
     "Se ha creado la tarea.", "任务已创建！"},
    {"msg_obligation_added_success", "Obaveza '{title}' je dodata u vaše zadatke!",
     "Obligation '{title}' added to your tasks!",
     "Verpflichtung „{title}“ wurde zu Ihren Aufgaben hinzugefügt!",
     "La obligación «{title}» se ha añadido a sus tareas.", "义务“{title}”已添加到您的任务中！"},
    {"msg_error_adding_obligation", "Greška pri dodavanju obaveze: {error}", "Error adding obligation: {error}",
     "Fehler beim Hinzufügen der Verpflichtung: {error}", "Error al añadir la obligación: {error}",
     "添加义务时出错：{error}"},
    {"msg_template_name_required", "Naziv template-a je obavezan!", "Template name is required!",
     "Der Vorlagenname ist erforderlich!", "El nombre de la plantilla es obligatorio.", "模板名称为必填项！"},
    {"msg_template_created", "Template je kreiran!", "Template created!", "Vorlage erstellt!",
     "Se ha creado la plantilla.", "模板已创建！"},
    {"msg_template_deleted", "Template je uspešno obrisan!", "Template deleted successfully!",
     "Vorlage erfolgreich gelöscht!", "Se ha eliminado la plantilla.", "模板已成功删除！"},
    {"msg_error_deleting_template", "Greška pri brisanju template-a: {error}", "Error deleting template: {error}",
     "Fehler beim Löschen der Vorlage: {error}", "Error al eliminar la plantilla: {error}",
     "删除模板时出错：{error}"},
    {"msg_select_template_edit", "Molimo izaberite template za izmenu!", "Please select a template to edit!",
     "Bitte wählen Sie eine Vorlage zum Bearbeiten aus.", "Seleccione la plantilla que desea editar.",
     "请选择要编辑的模板。"},
    {"msg_select_template_delete", "Molimo izaberite template za brisanje!",
     "Please select a template to delete!", "Bitte wählen Sie eine Vorlage zum Löschen aus.",
     "Seleccione la plantilla que desea eliminar.", "请选择要删除的模板。"},
    {"msg_select_template_add", "Molimo izaberite template za dodavanje u obaveze!",
     "Please select a template to add to obligations!",
     "Bitte wählen Sie die Vorlage aus, die Sie Ihren Verpflichtungen hinzufügen möchten.",
     "Seleccione la plantilla que desea añadir a las obligaciones.", "请选择要添加到义务中的模板。"},
    // The quoted button caption must match btn_new_template in each language.
    {"msg_no_templates_in_catalog", "Nema template-a u šifarniku. Dodajte ga klikom na '+ Novi template'.",
     "No templates in the catalog. Add one by clicking '+ New template'.",
     "Keine Vorlagen im Katalog. Fügen Sie eine hinzu, indem Sie auf „+ Neue Vorlage“ klicken.",
     "No hay plantillas en el catálogo. Añada una haciendo clic en «+ Nueva plantilla».",
     "目录中没有模板。点击“+ 新建模板”添加一个。"},
    {"msg_refresh_data_confirm", "Da li želite da osvežite sve podatke?", "Do you want to refresh all data?",
     "Möchten Sie alle Daten aktualisieren?", "¿Desea actualizar todos los datos?", "是否要刷新所有数据？"},
    {"msg_refresh_data_success", "Svi podaci su osveženi!", "All data refreshed!",
     "Alle Daten wurden aktualisiert!", "Se han actualizado todos los datos.", "所有数据已刷新！"},
    {"msg_delete_all_warning",
     "UPOZORENJE: Ova akcija će obrisati SVE podatke iz baze!\n\nOvo uključuje:\n- Svi zadaci\n"
     "- Svi template-i\n- Svi korisnici (osim ako ih ne zadržite)\n- Sve kategorije (osim ako ih ne zadržite)\n\n"
     "Ova akcija se NE MOŽE poništiti!\n\nDa li ste SIGURNI da želite da nastavite?",
     "WARNING: This action will delete ALL data from the database!\n\nThis includes:\n- All tasks\n"
     "- All templates\n- All users (unless you keep them)\n- All categories (unless you keep them)\n\n"
     "This action CANNOT be undone!\n\nAre you SURE you want to continue?",
     "WARNUNG: Diese Aktion löscht ALLE Daten aus der Datenbank!\n\nDies umfasst:\n- Alle Aufgaben\n"
     "- Alle Vorlagen\n- Alle Benutzer (sofern Sie sie nicht behalten)\n"
     "- Alle Kategorien (sofern Sie sie nicht behalten)\n\n"
     "Diese Aktion kann NICHT rückgängig gemacht werden!\n\nSind Sie SICHER, dass Sie fortfahren möchten?",
     "ADVERTENCIA: ¡Esta acción eliminará TODOS los datos de la base de datos!\n\nEsto incluye:\n"
     "- Todas las tareas\n- Todas las plantillas\n- Todos los usuarios (a menos que los conserve)\n"
     "- Todas las categorías (a menos que las conserve)\n\n"
     "¡Esta acción NO se puede deshacer!\n\n¿Está SEGURO de que desea continuar?",
     "警告：此操作将删除数据库中的全部数据！\n\n包括：\n- 所有任务\n- 所有模板\n"
     "- 所有用户（除非您选择保留）\n- 所有类别（除非您选择保留）\n\n"
     "此操作无法撤销！\n\n您确定要继续吗？"},
    {"msg_delete_all_final",
     "FINALNA POTVRDA\n\nOvo je poslednja šansa!\n\nDa li ste SIGURNI da želite da obrišete SVE podatke?",
     "FINAL CONFIRMATION\n\nThis is your last chance!\n\nAre you SURE you want to delete ALL data?",
     "ENDGÜLTIGE BESTÄTIGUNG\n\nDies ist Ihre letzte Chance!\n\n"
     "Sind Sie SICHER, dass Sie ALLE Daten löschen möchten?",
     "CONFIRMACIÓN FINAL\n\n¡Esta es su última oportunidad!\n\n"
     "¿Está SEGURO de que desea eliminar TODOS los datos?",
     "最终确认\n\n这是最后的机会！\n\n您确定要删除全部数据吗？"},
    {"msg_delete_all_success", "Svi podaci su obrisani!", "All data deleted!", "Alle Daten wurden gelöscht!",
     "Se han eliminado todos los datos.", "所有数据已删除！"},
    {"msg_delete_all_error", "Greška pri brisanju: {error}", "Error deleting: {error}",
     "Fehler beim Löschen: {error}", "Error al eliminar: {error}", "删除时出错：{error}"},
    {"msg_person_delete_confirm", "Da li ste sigurni da želite da obrišete ovu osobu?",
     "Are you sure you want to delete this person?", "Möchten Sie diese Person wirklich löschen?",
     "¿Está seguro de que desea eliminar esta persona?", "您确定要删除此人员吗？"},
    {"msg_person_deleted_success", "Osoba je obrisana!", "Person deleted!", "Person gelöscht!",
     "Se ha eliminado la persona.", "人员已删除！"},
    {"msg_db_exported_success", "Baza podataka je eksportovana u {path}", "Database exported to {path}",
     "Datenbank wurde nach {path} exportiert", "Se ha exportado la base de datos a {path}", "数据库已导出到 {path}"},
    {"msg_db_export_error", "Greška pri eksportu: {error}", "Export error: {error}", "Exportfehler: {error}",
     "Error de exportación: {error}", "导出错误：{error}"},
    {"msg_excel_exported_success", "Zadaci su eksportovani u {path}", "Tasks exported to {path}",
     "Aufgaben wurden nach {path} exportiert", "Se han exportado las tareas a {path}", "任务已导出到 {path}"},
    {"msg_excel_export_error", "Greška pri eksportu: {error}", "Export error: {error}", "Exportfehler: {error}",
     "Error de exportación: {error}", "导出错误：{error}"},
    {"msg_category_name_required", "Naziv kategorije je obavezan!", "Category name is required!",
     "Der Kategoriename ist erforderlich!", "El nombre de la categoría es obligatorio.", "类别名称为必填项！"},
    {"msg_category_not_changed", "Naziv kategorije nije promenjen.", "Category name not changed.",
     "Der Kategoriename wurde nicht geändert.", "El nombre de la categoría no ha cambiado.", "类别名称未更改。"},
    {"msg_select_category_edit", "Izaberite kategoriju za izmenu", "Select a category to edit",
     "Bitte wählen Sie eine Kategorie zum Bearbeiten aus.", "Seleccione la categoría que desea editar.",
     "请选择要编辑的类别。"},
    {"msg_language_changed", "Jezik je promenjen. Aplikacija će se restartovati.",
     "Language changed. Application will restart.", "Sprache geändert. Die Anwendung wird neu gestartet.",
     "Se ha cambiado el idioma. La aplicación se reiniciará.", "语言已更改。应用程序将重新启动。"},
    {"msg_language_change_confirm", "Promena jezika zahteva restart aplikacije. Nastaviti?",
     "Changing language requires application restart. Continue?",
     "Der Sprachwechsel erfordert einen Neustart der Anwendung. Fortfahren?",
     "El cambio de idioma requiere reiniciar la aplicación. ¿Continuar?",
     "更改语言需要重新启动应用程序。是否继续？"},
    {"msg_no_description", "Nema opisa", "No description", "Keine Beschreibung", "Sin descripción", "无描述"},
    {"msg_whole_number_required", "Unesite ceo broj, bez decimala i slova.",
     "Please enter a whole number, without decimals or letters.",
     "Bitte geben Sie eine ganze Zahl ohne Dezimalstellen oder Buchstaben ein.",
     "Introduzca un número entero, sin decimales ni letras.", "请输入整数，不要包含小数或字母。"},
    {"msg_excel_no_tasks", "Nema zadataka za eksport; fajl nije napravljen.",
     "There are no tasks to export; no file was written.",
     "Es gibt keine Aufgaben zum Exportieren; es wurde keine Datei geschrieben.",
     "No hay tareas para exportar; no se ha creado ningún archivo.", "没有可导出的任务，未创建文件。"},
    {"msg_interval_min_one", "Interval ponavljanja mora biti najmanje 1.",
     "The recurrence interval must be at least 1.", "Das Wiederholungsintervall muss mindestens 1 sein.",
     "El intervalo de recurrencia debe ser al menos 1.", "重复间隔必须至少为 1。"},

    // change
    {"change_status", "Promeni status:", "Change status:", "Status ändern:", "Cambiar estado:", "更改状态："},

    // category
    {"category_new_name_label", "Novi naziv:", "New Name:", "Neuer Name:", "Nuevo nombre:", "新名称："},

    // app
    {"app_title", "Lumiro", "Lumiro", "Lumiro", "Lumiro", "Lumiro"},

    // select
    {"select_from_catalog", "Izaberite iz šifarnika:", "Select from Catalog:", "Aus dem Katalog wählen:",
     "Seleccionar del catálogo:", "从目录中选择："},

    // due
    {"due_date_label", "Rok (YYYY-MM-DD):", "Due Date (YYYY-MM-DD):", "Fälligkeitsdatum (JJJJ-MM-TT):",
     "Fecha de vencimiento (AAAA-MM-DD):", "截止日期（YYYY-MM-DD）："},

    // recurrence
    {"recurrence_rule_label", "Pravilo ponavljanja:", "Recurrence Rule:", "Wiederholungsregel:",
     "Regla de recurrencia:", "重复规则："},
    {"recurrence_rule_full", "Pravilo ponavljanja (DAILY/WEEKLY/MONTHLY/YEARLY):",
     "Recurrence Rule (DAILY/WEEKLY/MONTHLY/YEARLY):", "Wiederholungsregel (DAILY/WEEKLY/MONTHLY/YEARLY):",
     "Regla de recurrencia (DAILY/WEEKLY/MONTHLY/YEARLY):", "重复规则（DAILY/WEEKLY/MONTHLY/YEARLY）："},

    // rule / interval / priority column headings of the catalogue lists
    {"rule_header", "Pravilo", "Rule", "Regel", "Regla", "规则"},
    {"interval_header", "Interval", "Interval", "Intervall", "Intervalo", "间隔"},
    {"priority_header", "Prioritet", "Priority", "Priorität", "Prioridad", "优先级"},

    // delete
    {"delete_all_options_title", "Brisanje svih podataka - opcije", "Delete All Data - Options",
     "Alle Daten löschen - Optionen", "Eliminar todos los datos - Opciones", "删除全部数据 - 选项"},
    {"delete_all_keep_people", "Zadrži korisnike (osobe)", "Keep users (people)", "Benutzer (Personen) behalten",
     "Conservar usuarios (personas)", "保留用户（人员）"},
    {"delete_all_keep_categories", "Zadrži kategorije", "Keep categories", "Kategorien behalten",
     "Conservar categorías", "保留类别"},
    {"delete_all_keep_templates", "Zadrži template-e", "Keep templates", "Vorlagen behalten",
     "Conservar plantillas", "保留模板"},

    // template
    {"template_name_label", "Naziv template-a:", "Template Name:", "Vorlagenname:", "Nombre de la plantilla:",
     "模板名称："},
    {"template_description_label", "Opis:", "Description:", "Beschreibung:", "Descripción:", "描述："},
    {"template_category_label", "Kategorija:", "Category:", "Kategorie:", "Categoría:", "类别："},
    {"template_priority_label", "Prioritet:", "Priority:", "Priorität:", "Prioridad:", "优先级："},
    {"template_recurrence_label", "Ponavljanje:", "Recurrence:", "Wiederholung:", "Recurrencia:", "重复："},
    {"template_interval_label", "Interval ponavljanja:", "Recurrence Interval:", "Wiederholungsintervall:",
     "Intervalo de recurrencia:", "重复间隔："},
    {"template_reminder_label", "Podsetnik (dana pre roka):", "Reminder (days before due date):",
     "Erinnerung (Tage vor Fälligkeit):", "Recordatorio (días antes del vencimiento):", "提醒（截止日期前的天数）："},
    {"template_person_label", "Odgovorna osoba:", "Responsible Person:", "Verantwortliche Person:",
     "Persona responsable:", "负责人："},

    // new / edit template dialog titles
    {"new_template_title", "Novi template", "New Template", "Neue Vorlage", "Nueva plantilla", "新建模板"},
    {"edit_template_title", "Izmeni template", "Edit Template", "Vorlage bearbeiten", "Editar plantilla",
     "编辑模板"},

    // language
    {"language_selection_label", "Sistemski jezik:", "System Language:", "Systemsprache:", "Idioma del Sistema:",
     "系统语言:"},
    {"language_sr", "Srpski", "Serbian", "Serbisch", "Serbio", "塞尔维亚语"},
    {"language_en", "Engleski", "English", "Englisch", "Inglés", "英语"},
    {"language_de", "Nemački", "German", "Deutsch", "Alemán", "德语"},
    {"language_es", "Španski", "Spanish", "Spanisch", "Español", "西班牙语"},
    {"language_zh", "Kineski", "Chinese", "Chinesisch", "Chino", "中文"},

    // label — label_every precedes an interval number: "svaki 2", "alle 2", "cada 2"
    {"label_na", "N/A", "N/A", "k. A.", "N/D", "无"},
    {"label_yes", "Da", "Yes", "Ja", "Sí", "是"},
    {"label_no", "Ne", "No", "Nein", "No", "否"},
    {"label_every", "svaki", "every", "alle", "cada", "每"},

    // recovery: views and dialogs
    {"msg_view_unreadable", "Ovaj deo nije mogao da se pročita", "This part could not be read",
     "Dieser Teil konnte nicht gelesen werden", "No se ha podido leer esta parte", "无法读取此部分"},
    {"msg_view_unreadable_hint",
     "Podaci se mogu vratiti iz backup-a u Podešavanja ▸ Backup i razmena podataka.",
     "The data can be restored from a backup in Settings ▸ Backup and Data Exchange.",
     "Die Daten können aus einer Sicherung unter Einstellungen ▸ Sicherung und Datenaustausch "
     "wiederhergestellt werden.",
     "Los datos se pueden restaurar desde una copia de seguridad en Configuración ▸ Copia de seguridad e "
     "intercambio.",
     "可以在“设置 ▸ 备份与数据交换”中从备份恢复数据。"},

    // month
    {"month_january", "Januar", "January", "Januar", "Enero", "一月"},
    {"month_february", "Februar", "February", "Februar", "Febrero", "二月"},
    {"month_march", "Mart", "March", "März", "Marzo", "三月"},
    {"month_april", "April", "April", "April", "Abril", "四月"},
    {"month_may", "Maj", "May", "Mai", "Mayo", "五月"},
    {"month_june", "Jun", "June", "Juni", "Junio", "六月"},
    {"month_july", "Jul", "July", "Juli", "Julio", "七月"},
    {"month_august", "Avgust", "August", "August", "Agosto", "八月"},
    {"month_september", "Septembar", "September", "September", "Septiembre", "九月"},
    {"month_october", "Oktobar", "October", "Oktober", "Octubre", "十月"},
    {"month_november", "Novembar", "November", "November", "Noviembre", "十一月"},
    {"month_december", "Decembar", "December", "Dezember", "Diciembre", "十二月"},

    // backups and recovery
    {"msg_database_damaged_restore",
     "Baza podataka je oštećena: {problem}\n\nBackup napravljen sada je sačuvan posebno kao {copy}; nijedan "
     "ispravan backup nije obrisan.\n\nVratiti najnoviji ispravan backup ({backup})?",
     "The database is damaged: {problem}\n\nThe backup made now was kept aside as {copy}; no good backup was "
     "removed.\n\nRestore the newest good backup ({backup})?",
     "Die Datenbank ist beschädigt: {problem}\n\nDie soeben erstellte Sicherung wurde gesondert als {copy} "
     "aufbewahrt; es wurde keine intakte Sicherung entfernt.\n\nDie neueste intakte Sicherung ({backup}) "
     "wiederherstellen?",
     "La base de datos está dañada: {problem}\n\nLa copia de seguridad hecha ahora se ha guardado aparte como "
     "{copy}; no se ha eliminado ninguna copia en buen estado.\n\n¿Restaurar la copia en buen estado más "
     "reciente ({backup})?",
     "数据库已损坏：{problem}\n\n刚才创建的备份已单独保存为 {copy}；没有删除任何完好的备份。\n\n"
     "是否恢复最新的完好备份（{backup}）？"},
    {"msg_database_damaged_no_backup",
     "Baza podataka je oštećena: {problem}\n\nBackup napravljen sada je sačuvan posebno kao {copy}. Nije "
     "pronađen nijedan backup koji prolazi proveru.",
     "The database is damaged: {problem}\n\nThe backup made now was kept aside as {copy}. No backup that passes "
     "the check was found.",
     "Die Datenbank ist beschädigt: {problem}\n\nDie soeben erstellte Sicherung wurde gesondert als {copy} "
     "aufbewahrt. Es wurde keine Sicherung gefunden, die die Prüfung besteht.",
     "La base de datos está dañada: {problem}\n\nLa copia de seguridad hecha ahora se ha guardado aparte como "
     "{copy}. No se ha encontrado ninguna copia que supere la comprobación.",
     "数据库已损坏：{problem}\n\n刚才创建的备份已单独保存为 {copy}。未找到能通过检查的备份。"},
    {"msg_safety_backup_kept", "Backup trenutnih podataka je sačuvan: {name}",
     "A backup of the current data is kept: {name}", "Eine Sicherung der aktuellen Daten wird aufbewahrt: {name}",
     "Se conserva una copia de seguridad de los datos actuales: {name}", "当前数据的备份已保存：{name}"},
    {"msg_safety_backup_failed", "Backup trenutnih podataka nije mogao da se napravi: {error}",
     "No backup of the current data could be made: {error}",
     "Es konnte keine Sicherung der aktuellen Daten erstellt werden: {error}",
     "No se ha podido hacer una copia de seguridad de los datos actuales: {error}", "无法备份当前数据：{error}"},
    {"msg_import_holds_no_tasks",
     "Izabrana datoteka ne sadrži nijedan zadatak. Posle zamene neće ostati nijedan zadatak. Nastaviti?",
     "The chosen file holds no tasks. After the replacement no task will be left. Continue?",
     "Die gewählte Datei enthält keine Aufgaben. Nach dem Ersetzen bleibt keine Aufgabe übrig. Fortfahren?",
     "El archivo elegido no contiene tareas. Tras el reemplazo no quedará ninguna tarea. ¿Continuar?",
     "所选文件不包含任何任务。替换后将没有任何任务。是否继续？"},
    {"msg_no_space_beside_db", "Nema dovoljno prostora pored baze podataka (potrebno je {mb} MB).",
     "Not enough space beside the database (needs {mb} MB).",
     "Nicht genug Speicherplatz im Ordner der Datenbank (benötigt {mb} MB).",
     "No hay espacio suficiente en la carpeta de la base de datos (se necesitan {mb} MB).",
     "数据库所在位置空间不足（需要 {mb} MB）。"},
    {"msg_start_files_kept", "Datoteke zatečene pri ovom pokretanju sačuvane su kao {name}.",
     "The files found at this start were kept as {name}.",
     "Die beim Start vorgefundenen Dateien wurden als {name} aufbewahrt.",
     "Los archivos encontrados al iniciar se han guardado como {name}.", "本次启动时发现的文件已保存为 {name}。"},
    {"msg_no_good_backup", "Nije pronađen nijedan backup koji prolazi proveru.",
     "No backup that passes the check was found.", "Es wurde keine Sicherung gefunden, die die Prüfung besteht.",
     "No se ha encontrado ninguna copia que supere la comprobación.", "未找到能通过检查的备份。"},
    {"btn_open_backups_folder", "Otvori folder sa backup-ima", "Open the backups folder",
     "Sicherungsordner öffnen", "Abrir la carpeta de copias", "打开备份文件夹"},
    {"btn_restore_newest_backup", "Vrati najnoviji ispravan backup", "Restore the newest good backup",
     "Neueste intakte Sicherung wiederherstellen", "Restaurar la copia en buen estado más reciente",
     "恢复最新的完好备份"},
    {"msg_task_missing_save_as_new",
     "Ovaj zadatak više ne postoji: obrisan je u međuvremenu. Sačuvati unete podatke kao novi zadatak?",
     "This task no longer exists: it was deleted in the meantime. Save your input as a new task?",
     "Diese Aufgabe existiert nicht mehr: Sie wurde inzwischen gelöscht. Ihre Eingaben als neue Aufgabe speichern?",
     "Esta tarea ya no existe: se ha eliminado mientras tanto. ¿Guardar lo introducido como una tarea nueva?",
     "此任务已不存在：它在此期间已被删除。是否将您的输入保存为新任务？"},

    // day
    {"day_monday", "Pon", "Mon", "Mo", "Lun", "周一"},
    {"day_tuesday", "Uto", "Tue", "Di", "Mar", "周二"},
    {"day_wednesday", "Sre", "Wed", "Mi", "Mié", "周三"},
    {"day_thursday", "Čet", "Thu", "Do", "Jue", "周四"},
    {"day_friday", "Pet", "Fri", "Fr", "Vie", "周五"},
    {"day_saturday", "Sub", "Sat", "Sa", "Sáb", "周六"},
    {"day_sunday", "Ned", "Sun", "So", "Dom", "周日"},

    // failures worded for the user; the log keeps the English of the cause
    {"msg_invalid_date_entered", "{error}: „{value}“. Očekuje se YYYY-MM-DD.",
     "{error}: \"{value}\". Expected YYYY-MM-DD.", "{error}: „{value}“. Erwartet wird JJJJ-MM-TT.",
     "{error}: «{value}». Se espera AAAA-MM-DD.", "{error}：“{value}”。应为 YYYY-MM-DD。"},
    {"msg_restart_failed", "Program ne može ponovo da se pokrene: {error}", "Cannot restart the program: {error}",
     "Das Programm kann nicht neu gestartet werden: {error}", "No se ha podido reiniciar el programa: {error}",
     "无法重新启动程序：{error}"},
    {"msg_settings_unreadable", "Datoteka {file} ne može da se pročita, pa jezik nije sačuvan.",
     "{file} cannot be read, so the language was not saved.",
     "{file} kann nicht gelesen werden, daher wurde die Sprache nicht gespeichert.",
     "No se ha podido leer {file}, por lo que el idioma no se ha guardado.",
     "无法读取 {file}，因此未保存语言。"},
    {"msg_settings_not_settings",
     "Datoteka {file} nije ispravna datoteka podešavanja, pa jezik nije sačuvan. Datoteka je ostala nepromenjena.",
     "{file} is not a valid settings file, so the language was not saved. The file was left unchanged.",
     "{file} ist keine gültige Einstellungsdatei, daher wurde die Sprache nicht gespeichert. "
     "Die Datei bleibt unverändert.",
     "{file} no es un archivo de configuración válido, por lo que el idioma no se ha guardado. "
     "El archivo no se ha modificado.",
     "{file} 不是有效的设置文件，因此未保存语言。文件保持不变。"},
    {"msg_settings_unwritable", "Datoteka {file} ne može da se upiše ({error}), pa jezik nije sačuvan.",
     "{file} cannot be written ({error}), so the language was not saved.",
     "{file} kann nicht geschrieben werden ({error}), daher wurde die Sprache nicht gespeichert.",
     "No se ha podido escribir {file} ({error}), por lo que el idioma no se ha guardado.",
     "无法写入 {file}（{error}），因此未保存语言。"},
    {"msg_more_findings", "… i još {count}", "… and {count} more", "… und {count} weitere",
     "… y {count} más", "……另有 {count} 条"},
    {"msg_start_failed", "Lumiro nije mogao da se pokrene:", "Lumiro could not start:", "Lumiro konnte nicht starten:",
     "Lumiro no ha podido iniciarse:", "Lumiro 无法启动："},
};
// clang-format on

std::span<const TranslationRow> translation_rows() {
    // The array converts to a span whose length comes from the array type, so a row added above is
    // counted with no number to update. No row is copied: the span points at kRows itself, which
    // has static storage, so it stays valid until the program ends and can be kept by the caller.
    // Because kRows is constexpr, it is ready even for code running during static initialization.
    // Rows come out in the order written, which is by group and not by key: nav_tasks stands
    // before nav_obligations, so a binary search on the key would need a sorted index first.
    return kRows;
}

}  // namespace lumiro
