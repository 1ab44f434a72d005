#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <filesystem>

#include "core/texts/localization.h"

class QKeyEvent;
class QTreeWidget;
class QPushButton;

namespace lumiro {

// The backups of the backup folder, newest first, with the time each was
// taken in the user's language, its kind and its size. The dialog only
// chooses; the restore itself, with its checks and safety copy, is the
// caller's.
class RestoreDialog : public QWidget {
    Q_OBJECT

public:
    // Starts on `preselected` when it is one of the backups listed.
    RestoreDialog(const Localization& loc, const std::filesystem::path& folder, const QString& preselected,
                  QWidget* parent);

    // The paths of the rows, top to bottom.
    QStringList listed() const;
    // Closes with the row chosen, if any.
    void restore_current();

    // "20270102_173105" in a backup's name as the user's language writes a
    // date and time; empty when the name holds no time.
    static QString time_text(const std::string& file_name, const Localization& loc);

signals:
    void restore_chosen(const QString& path);
    // The user asked for a file outside the list.
    void other_file_requested();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QPointer<QTreeWidget> list_;
    QPointer<QPushButton> restore_;
};

}  // namespace lumiro
