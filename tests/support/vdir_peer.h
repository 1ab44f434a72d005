#pragma once

#include <QJsonArray>
#include <QStringList>
#include <QTemporaryDir>
#include <string>

namespace lumiro::testing {

// A third program on the collection as a user runs it: vdirsyncer keeps a folder of .ics
// files in step with the CalDAV collection, and todoman edits the tasks in that folder.
// Each has its own configuration in a temporary home (HOME and the XDG folders point
// there), so nothing of the machine's or the user's is read or written.
class VdirPeer {
public:
    VdirPeer(const std::string& collection_url, const std::string& user, const std::string& password);
    VdirPeer(const VdirPeer&) = delete;
    VdirPeer& operator=(const VdirPeer&) = delete;

    struct Run {
        int exit_code = -1;  // -1: it did not end within its time
        std::string out;
        std::string err;
        bool ok() const { return exit_code == 0; }
    };
    // `vdirsyncer sync`, both ways.
    Run sync();
    // `todoman ARGS...`.
    Run todoman(const QStringList& arguments);
    // `todoman --porcelain list ARGS...`, parsed; each task's summary, due, id, completed...
    QJsonArray list(const QStringList& arguments = {});
    // The .ics files vdirsyncer keeps.
    std::string folder() const;

    // A hang guard, not a measure.
    static constexpr int kPatienceMs = 120000;

private:
    Run run(const QString& program, const QStringList& arguments);

    QTemporaryDir dir_;
};

}  // namespace lumiro::testing
