// Ctrl-C and SIGTERM sent to the built vexo-host, as a person or a service
// manager sends them: the timeline ends, the plug-in shuts down (its Stop
// flags are in the database), standard error names the signal and the exit
// status is 128 + its number. The in-process tests make the handler
// themselves; only a separate process shows that vexo-host's main installs it.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "scratch_directory.h"

extern char** environ;

namespace {

// Far beyond what starting, one second of recording and a shutdown take on a
// loaded machine, and far short of the long run step: a vexo-host that is
// still running then did not stop for the signal.
constexpr std::chrono::seconds deadline{120};

// vexo-host with SIGINT and SIGTERM at their defaults and no signal blocked,
// whatever this process inherited: a background job of a non-interactive
// shell ignores SIGINT, and an ignored signal stays ignored across exec.
// Its standard error comes back through a pipe; a child still running when
// the object goes is killed and reaped.
class HostProcess {
public:
    HostProcess(const std::filesystem::path& scenario, const std::filesystem::path& workdir)
        : until(std::chrono::steady_clock::now() + deadline)
    {
        int ends[2];
        if (pipe(ends) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
        fcntl(ends[0], F_SETFD, FD_CLOEXEC);
        fcntl(ends[1], F_SETFD, FD_CLOEXEC);
        error_pipe = ends[0];

        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&files, ends[1], STDERR_FILENO);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t stop_signals;
        sigemptyset(&stop_signals);
        sigaddset(&stop_signals, SIGINT);
        sigaddset(&stop_signals, SIGTERM);
        posix_spawnattr_setsigdefault(&attributes, &stop_signals);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

        std::vector<std::string> words = {VEXO_HOST, "--plugin", VEXO_CHRONOVAULT_PLUGIN, "--workdir", workdir.string(),
                                          scenario.string()};
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        const int failed = posix_spawn(&pid, VEXO_HOST, &files, &attributes, argv.data(), environ);
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&files);
        close(ends[1]);
        if (failed != 0) {
            close(error_pipe);
            throw std::runtime_error(std::string("cannot start vexo-host: ") + std::strerror(failed));
        }
    }

    ~HostProcess()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        close(error_pipe);
    }

    HostProcess(const HostProcess&) = delete;
    HostProcess& operator=(const HostProcess&) = delete;

    // Reads standard error until `text` is in it; false when the output
    // ended or the deadline passed first.
    bool read_until(const std::string& text)
    {
        while (error_output.find(text) == std::string::npos)
            if (!read_some()) return false;
        return true;
    }

    void send(int signal) const { kill(pid, signal); }

    // Reads standard error to its end and reaps the child: its wait status,
    // or nothing when the deadline passed (the child is killed then).
    std::optional<int> finish()
    {
        while (read_some()) {
        }
        if (std::chrono::steady_clock::now() >= until) return std::nullopt;
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
        return status;
    }

    std::string error_output;

private:
    // False at the end of the output or at the deadline.
    bool read_some()
    {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
        if (left <= 0) return false;
        pollfd ready{error_pipe, POLLIN, 0};
        const int polled = poll(&ready, 1, static_cast<int>(left));
        if (polled < 0 && errno == EINTR) return true;
        if (polled <= 0) return false;
        char buffer[4096];
        const ssize_t got = read(error_pipe, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) return true;
        if (got <= 0) return false;
        error_output.append(buffer, static_cast<size_t>(got));
        return true;
    }

    pid_t pid = -1;
    int error_pipe = -1;
    const std::chrono::steady_clock::time_point until;
};

std::string described(std::optional<int> status)
{
    if (!status) return "still running at the deadline";
    if (WIFEXITED(*status)) return "exit status " + std::to_string(WEXITSTATUS(*status));
    if (WIFSIGNALED(*status)) return "ended by signal " + std::to_string(WTERMSIG(*status));
    return "wait status " + std::to_string(*status);
}

// Two symbols recorded from the start; a request once a second of readings
// is in (the first answer is the sign that the long run step is next), then
// a run step far longer than the deadline, then `rest` of the timeline.
std::string scenario_text(const char* rest)
{
    return std::string(R"({"configuration": {"commitInterval": {"$timespan": "PT0.5S"}, "mode": 1,
        "historizedSymbolList": {
          "Count": {"interval": {"$timespan": "PT0.1S"}, "maxEntries": 1000, "recordingEnabled": true, "rowLimit": 1000},
          "Wave": {"interval": {"$timespan": "PT0.1S"}, "maxEntries": 1000, "recordingEnabled": true, "rowLimit": 1000}}},
      "symbols": [
        {"name": "Count", "domain": "PLC1", "value": {"generator": "counter"}},
        {"name": "Wave", "domain": "PLC1", "value": {"generator": "sine", "period": "PT2S"}}],
      "timeline": [{"run": "PT1S"}, {"request": [{"command": "Diagnostics"}]}, {"run": "PT1H"})") +
           rest + "]}";
}

std::string file_text(const std::filesystem::path& path)
{
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Each symbol's raw rows that carry the Stop flag, read the way an operator
// would: "Count 1, Wave 1" when every symbol's last value has its mark.
std::string stop_flags(const std::filesystem::path& database)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        const std::string message = "cannot open " + database.string() + ": " + sqlite3_errmsg(db);
        sqlite3_close(db);
        return message;
    }
    const char* const sql =
        "SELECT d.symbol, COUNT(*) FROM symboldata AS d"
        " JOIN record AS r ON r.symbolid = d.rowid AND r.archived = d.archived"
        " JOIN value AS v ON v.id = r.valueid"
        " WHERE r.filter = 0 AND v.flag = 2 GROUP BY d.symbol ORDER BY d.symbol";
    std::string rows;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) rows = sqlite3_errmsg(db);
    while (statement != nullptr && sqlite3_step(statement) == SQLITE_ROW) {
        rows += rows.empty() ? "" : ", ";
        rows += reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        rows += " " + std::to_string(sqlite3_column_int64(statement, 1));
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}

bool has_line_starting(const std::string& text, const std::string& start)
{
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(start, 0) == 0) return true;
    return false;
}

}  // namespace

TEST(HostSignals, TheFirstEndsTheTimelineShutsThePluginDownAndNamesTheSignal)
{
    struct Case {
        int signal;
        const char* name;
        const char* shape;
        const char* rest;  // the timeline after the long run step
        int status;
    };
    const Case cases[] = {
        {SIGINT, "SIGINT", "a request after the run step", R"(, {"request": [{"command": "Diagnostics"}]})", 130},
        {SIGTERM, "SIGTERM", "a request after the run step", R"(, {"request": [{"command": "Diagnostics"}]})", 143},
        {SIGINT, "SIGINT", "the run step last", "", 130},
        {SIGTERM, "SIGTERM", "the run step last", "", 143},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", " + c.shape);
        const ScratchDirectory directory("vexo_host_signal");
        const std::filesystem::path scenario = directory.path / "scenario.json";
        std::ofstream(scenario) << scenario_text(c.rest);
        const std::filesystem::path workdir = directory.path / "work";

        HostProcess host(scenario, workdir);
        ASSERT_TRUE(host.read_until("vexo-host: full answers in")) << host.error_output;
        // Only makes it likelier that the signal finds the run step under way
        // rather than the step before it: either must give what is checked.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        host.send(c.signal);
        const std::optional<int> status = host.finish();

        EXPECT_EQ(described(status), "exit status " + std::to_string(c.status)) << host.error_output;
        EXPECT_TRUE(has_line_starting(host.error_output, std::string("vexo-host: ") + c.name + " "))
            << "no line names the signal:\n" << host.error_output;
        const std::string answers = file_text(workdir / "historize" / "answers.json");
        // The answer before the signal is kept; a request after the run step is never sent.
        EXPECT_NE(answers.find("\"step\": 1"), std::string::npos) << answers;
        EXPECT_EQ(answers.find("\"step\": 3"), std::string::npos) << answers;
        EXPECT_EQ(stop_flags(workdir / "historize" / "VexoChronovault.historize.db"), "Count 1, Wave 1")
            << host.error_output;
    }
}
