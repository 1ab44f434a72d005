#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

namespace lumiro {

// One program per database: the first start on a folder listens on a local
// socket named after its database, a later start there asks it to bring its
// window forward and ends. Starts on other folders never meet.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    // A hash of the database file's canonical path: short, and without slashes.
    static QString server_name(const QString& database_file);

    explicit SingleInstance(const QString& database_file, QObject* parent = nullptr);

    // True when a program running on the same database answered and was asked to show itself.
    bool handed_to_running();
    // Listens for later starts; false when that failed (this start then runs alone).
    bool listen();
    QString name() const { return name_; }

signals:
    void raise_requested();

private:
    void serve();

    QString name_;
    QLocalServer* server_ = nullptr;
};

}  // namespace lumiro
