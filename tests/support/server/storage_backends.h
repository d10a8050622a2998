#pragma once

#include <libpq-fe.h>
#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>

#include "server/running_server.h"

namespace corvane::test {

// The databases the server's storage tests run against: a SQLite file in the test's folder, or
// a fresh database in a throw-away PostgreSQL cluster that this process starts once (initdb and
// postgres from the Debian package, as the "postgres" user when run as root since they refuse
// root, listening only on a Unix socket in a temporary folder) and stops when it ends.
class StorageBackends {
  public:
    static StorageBackends& instance() {
        static StorageBackends backends;
        return backends;
    }

    // The database setting for a new, empty database of the backend; empty when the backend
    // cannot run on this machine.
    std::string database(const std::string& backend, const std::filesystem::path& folder) {
        if (backend == "sqlite") {
            return "sqlite:" + (folder / ("db" + std::to_string(counter_++) + ".sqlite")).string();
        }
        std::lock_guard lock(mutex_);
        if (!startCluster()) {
            return {};
        }
        const std::string name = "corvane_test_" + std::to_string(counter_++);
        PGconn* admin = PQconnectdb(conninfo("postgres").c_str());
        PGresult* result = PQexec(admin, ("CREATE DATABASE " + name).c_str());
        const bool created = PQresultStatus(result) == PGRES_COMMAND_OK;
        PQclear(result);
        const std::string error = PQerrorMessage(admin);
        PQfinish(admin);
        if (!created) {
            throw std::runtime_error("CREATE DATABASE failed: " + error);
        }
        return "postgresql:" + conninfo(name);
    }

    ~StorageBackends() {
        if (started_) {
            run("pg_ctl -D '" + (cluster_->path() / "data").string() + "' -m immediate -w stop");
        }
    }

  private:
    static constexpr const char* kBin = "/usr/lib/postgresql/15/bin";

    std::string conninfo(const std::string& database) const {
        return "host=" + cluster_->path().string() + " port=54329 user=postgres dbname=" + database;
    }

    // Runs a PostgreSQL program from its folder, as "postgres" when this process is root.
    bool run(const std::string& command) const {
        const std::string full = std::string(kBin) + "/" + command + " >>'" +
                                 (cluster_->path() / "setup.log").string() + "' 2>&1";
        const std::string line =
            geteuid() == 0 ? "runuser -u postgres -- sh -c \"" + escape(full) + "\"" : full;
        return std::system(line.c_str()) == 0;
    }

    static std::string escape(const std::string& text) {
        std::string out;
        for (const char c : text) {
            if (c == '"' || c == '\\' || c == '$' || c == '`') {
                out += '\\';
            }
            out += c;
        }
        return out;
    }

    bool startCluster() {
        if (started_ || failed_) {
            return started_;
        }
        failed_ = true;
        if (!std::filesystem::exists(std::string(kBin) + "/initdb")) {
            return false;
        }
        cluster_ = std::make_unique<TempFolder>();
        if (geteuid() == 0) {
            const passwd* user = getpwnam("postgres");
            if (!user || chown(cluster_->path().c_str(), user->pw_uid, user->pw_gid) != 0) {
                return false;
            }
        }
        const std::string dir = cluster_->path().string();
        if (!run("initdb -D '" + dir + "/data' -A trust -U postgres -E UTF8 --no-sync") ||
            !run("pg_ctl -D '" + dir + "/data' -l '" + dir + "/server.log' -w -o \"-k '" + dir +
                 "' -p 54329 -c listen_addresses='' -c fsync=off -c max_connections=200\" start")) {
            throw std::runtime_error("The PostgreSQL test cluster did not start; see " + dir);
        }
        started_ = true;
        failed_ = false;
        return true;
    }

    std::mutex mutex_;
    std::atomic<int> counter_{0};
    std::unique_ptr<TempFolder> cluster_;
    bool started_ = false;
    bool failed_ = false;
};

}  // namespace corvane::test
