// A second process for the fault tests, working on a database in its
// working folder:
//   fault_helper hold <db> [<ms>]  takes the write lock with an uncommitted
//       row, says "locked", and rolls back after <ms> milliseconds or, without
//       <ms>, when a line arrives on standard input; then says "released".
//   fault_helper import <db> <file>...  imports the files in turn, for ever,
//       saying "imported <file>" after each; it is meant to be killed.

#include <chrono>
#include <iostream>
#include <string>
#include <thread>

#include "core/store/database.h"

namespace {

int hold(const std::string& path, int milliseconds) {
    lumiro::sql::Connection connection(path);
    connection.exec("PRAGMA journal_mode = WAL");
    connection.begin_immediate();
    connection.exec("INSERT INTO people (name) VALUES ('written by the lock holder')");
    std::cout << "locked" << std::endl;
    if (milliseconds >= 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    } else {
        std::string line;
        std::getline(std::cin, line);
    }
    connection.rollback();
    std::cout << "released" << std::endl;
    return 0;
}

int import_for_ever(const std::string& path, char** files, int count) {
    lumiro::Database store(path);
    for (long round = 0;; ++round) {
        const std::string file = files[round % count];
        const auto [ok, message] = store.import_database(file);
        if (!ok) {
            std::cout << "failed " << message << std::endl;
            return 1;
        }
        std::cout << "imported " << file << std::endl;
    }
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const std::string command = argc > 1 ? argv[1] : "";
        if (command == "hold" && argc >= 3) return hold(argv[2], argc >= 4 ? std::stoi(argv[3]) : -1);
        if (command == "import" && argc >= 4) return import_for_ever(argv[2], argv + 3, argc - 3);
    } catch (const std::exception& failure) {
        std::cout << "failed " << failure.what() << std::endl;
        return 1;
    }
    std::cerr << "usage: fault_helper hold <db> [<ms>] | import <db> <file>..." << std::endl;
    return 2;
}
