#pragma once

#include <QString>
#include <QTemporaryDir>
#include <string>

namespace lumiro::testing {

// A fresh empty working folder for one test; the process works inside it
// until the object goes away, so the program's relative files (database,
// settings, log, backups) never touch the real ones.
class TempWorkdir {
public:
    TempWorkdir();
    ~TempWorkdir();
    TempWorkdir(const TempWorkdir&) = delete;
    TempWorkdir& operator=(const TempWorkdir&) = delete;

    std::string path() const { return dir_.path().toStdString(); }
    std::string file(const std::string& relative) const { return path() + "/" + relative; }
    void write(const std::string& relative, const std::string& content) const;
    std::string read(const std::string& relative) const;

private:
    QTemporaryDir dir_;
    QString previous_;
};

}  // namespace lumiro::testing
