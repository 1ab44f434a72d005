/*
 * Moves the process into a temporary folder and back, and reads and writes whole files there byte
 * for byte.
 */
#include "support/temp_workdir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <fstream>
#include <sstream>

namespace lumiro::testing {

TempWorkdir::TempWorkdir() : previous_(QDir::currentPath()) {
    if (!dir_.isValid()) throw std::runtime_error("cannot create a temporary folder");
    QDir::setCurrent(dir_.path());
}

TempWorkdir::~TempWorkdir() {
    // The members are destroyed after this body, so the process has left the folder by the time
    // dir_ removes it.
    QDir::setCurrent(previous_);
}

void TempWorkdir::write(const std::string& relative, const std::string& content) const {
    std::ofstream out(file(relative), std::ios::binary | std::ios::trunc);
    out << content;
}

std::string TempWorkdir::read(const std::string& relative) const {
    std::ifstream in(file(relative), std::ios::binary);
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

}  // namespace lumiro::testing
