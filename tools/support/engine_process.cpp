/*
 * Starts a child program with its standard streams on pipes, exchanges text with it under time
 * limits, and reports its exit status, processor time and thread count. The start functions share
 * start_child, which fills an EngineProcess; the other calls work on its descriptors and pid.
 * Output goes through the pending buffer, so read_line can leave a partial line there for a later
 * read_line or read_all. Call wait_exit last: it closes the pipes and reaps the child. The
 * environment chooses the program, an optional runner and the line-end handling.
 */
#include "tools/support/engine_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

#include "search/clock.h"

namespace {

constexpr int64_t send_timeout_ms = 120000;  // qemu and wine read slowly, but they read

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Reads what is available within the time left; false on time-out or end of output.
bool fill(EngineProcess& engine, int64_t deadline) {
    // The deadline is an absolute time, so the repeated calls from read_line share one time budget
    // instead of each starting a new one.
    int64_t left = deadline - now_ms();
    if (left <= 0) return false;
    pollfd fd{engine.from_engine, POLLIN, 0};
    if (poll(&fd, 1, int(left)) <= 0) return false;
    char buffer[4096];
    ssize_t n = read(engine.from_engine, buffer, sizeof buffer);
    if (n <= 0) return false;
    engine.pending.append(buffer, size_t(n));
    return true;
}

// The Windows build writes text mode line ends.
void drop_carriage_returns(EngineProcess& engine, std::string& text) {
    (void)engine;
    if (!engine_is_windows_build()) return;
    std::string out;
    // Only a '\r' directly before '\n' goes: "a\r\r\nb" becomes "a\r\nb", and a lone '\r' stays.
    for (size_t i = 0; i < text.size(); i++)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
    text = out;
}

}  // namespace

bool engine_is_windows_build() { return env("KASTELO_TAG_VARIANT") == "avx2-win"; }

// Maps the variant name to the spelling in the second column, as "sse42" to "sse4.2"; an unset or
// unlisted variant gives "".
std::string engine_build_tag() {
    static const char* const tags[][2] = {
        {"vnni512", "vnni512"}, {"avx512", "avx512"},     {"vnni256", "vnni256"},
        {"bmi2", "bmi2"},       {"sse42", "sse4.2"},      {"sse2", "sse2"},
        {"armv82a", "armv8.2a"}, {"armv8a", "armv8a"},    {"avx2-win", "avx2"},
    };
    std::string variant = env("KASTELO_TAG_VARIANT");
    for (auto& tag : tags)
        if (variant == tag[0]) return tag[1];
    return "";
}

std::vector<std::string> engine_command(const std::vector<std::string>& extra_args) {
    std::vector<std::string> command;
    // The runner is split at blanks, so it may carry its own options. The engine path is added as
    // one word and may therefore contain blanks.
    std::istringstream runner(env("KASTELO_RUNNER"));
    for (std::string word; runner >> word;) command.push_back(word);
    command.push_back(env("KASTELO_ENGINE"));
    command.insert(command.end(), extra_args.begin(), extra_args.end());
    return command;
}

namespace {

// address_limit 0: no limit.
bool start_child(EngineProcess& engine, const std::vector<std::string>& command, bool capture_errors,
                 uint64_t address_limit) {
    int in_pipe[2], out_pipe[2], error_pipe[2] = {-1, -1};
    if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0 || (capture_errors && pipe(error_pipe) != 0)) return false;
    int pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        // In each pipe, index 0 is the read end and 1 the write end. The copies on 0, 1 and 2
        // survive the closing loop below, which also drops the child's own write end of its input;
        // with that open it would never see end of input.
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        if (capture_errors) dup2(error_pipe[1], 2);
        // Only the three standard streams: pipes of other engines must not stay open here.
        for (int fd = 3; fd < 1024; fd++) close(fd);
        const rlimit limit{address_limit, address_limit};
        // The limit is inherited through exec, so it also covers a runner. Exit codes 126 (limit
        // refused) and 127 (program not started) reach the caller through wait_exit like any other
        // status.
        if (address_limit && setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
        std::vector<char*> argv;
        for (auto& word : command) argv.push_back(const_cast<char*>(word.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    // The parent must drop the child's ends: while it held the write end of the output pipe,
    // read_all would never see the end of output.
    close(in_pipe[0]);
    close(out_pipe[1]);
    // Non-blocking applies to the parent's write end only; the engine still reads its input
    // blocking. send_text relies on this to get EAGAIN from a full pipe.
    fcntl(in_pipe[1], F_SETFL, fcntl(in_pipe[1], F_GETFL) | O_NONBLOCK);
    if (capture_errors) {
        close(error_pipe[1]);
        fcntl(error_pipe[0], F_SETFL, fcntl(error_pipe[0], F_GETFL) | O_NONBLOCK);
    }
    // Process-wide: writing to an engine that has exited now fails with EPIPE, on which send_text
    // returns, instead of killing this process.
    signal(SIGPIPE, SIG_IGN);
    engine.pid = pid;
    engine.to_engine = in_pipe[1];
    engine.from_engine = out_pipe[0];
    engine.errors_from_engine = error_pipe[0];
    return true;
}

}  // namespace

bool start_engine(EngineProcess& engine, const std::vector<std::string>& args) {
    return start_child(engine, engine_command(args), false, 0);
}

bool start_engine_with_address_limit(EngineProcess& engine, uint64_t bytes) {
    return start_child(engine, engine_command({}), false, bytes);
}

bool start_command(EngineProcess& engine, const std::vector<std::string>& command, bool capture_errors) {
    return start_child(engine, command, capture_errors, 0);
}

std::string read_errors(EngineProcess& engine) {
    std::string text;
    char buffer[4096];
    ssize_t n;
    // The pipe is non-blocking, so the loop ends once it is drained. Each call returns only what
    // came since the previous one.
    while (engine.errors_from_engine >= 0 && (n = read(engine.errors_from_engine, buffer, sizeof buffer)) > 0)
        text.append(buffer, size_t(n));
    drop_carriage_returns(engine, text);
    return text;
}

// Writes never block for long: an engine that stops reading must fail its test, not hang it.
void send_text(EngineProcess& engine, const std::string& text) {
    // One deadline covers the whole text, however many partial writes it takes.
    int64_t deadline = now_ms() + send_timeout_ms;
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(engine.to_engine, text.data() + done, text.size() - done);
        if (n > 0) {
            done += size_t(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return;
        int64_t left = deadline - now_ms();
        pollfd fd{engine.to_engine, POLLOUT, 0};
        // Gives up silently with the rest unsent; the caller notices only by the answer that
        // doesn't come.
        if (left <= 0 || poll(&fd, 1, int(left)) <= 0) return;
    }
}

// May be called repeatedly, as wait_exit does after an earlier call, because the descriptor
// becomes -1.
void close_input(EngineProcess& engine) {
    if (engine.to_engine >= 0) close(engine.to_engine);
    engine.to_engine = -1;
}

bool read_line(EngineProcess& engine, std::string& line, int timeout_ms) {
    int64_t deadline = now_ms() + timeout_ms;
    for (;;) {
        // Buffered lines are served before the clock is checked. With "id\nuciok\n" pending, end
        // is 2, the line is "id" and three bytes are erased. An unfinished line stays in pending
        // when this returns false.
        size_t end = engine.pending.find('\n');
        if (end != std::string::npos) {
            line = engine.pending.substr(0, end);
            engine.pending.erase(0, end + 1);
            if (engine_is_windows_build() && !line.empty() && line.back() == '\r') line.pop_back();
            return true;
        }
        if (!fill(engine, deadline)) return false;
    }
}

// Polls and reads itself because fill returns false for both time-out and end of output, which
// must differ here. On time-out, output is untouched and the bytes read so far stay in pending.
bool read_all(EngineProcess& engine, std::string& output, int timeout_ms) {
    int64_t deadline = now_ms() + timeout_ms;
    for (;;) {
        pollfd fd{engine.from_engine, POLLIN, 0};
        int64_t left = deadline - now_ms();
        if (left <= 0) return false;
        if (poll(&fd, 1, int(left)) <= 0) return false;
        char buffer[4096];
        ssize_t n = read(engine.from_engine, buffer, sizeof buffer);
        if (n <= 0) break;
        engine.pending.append(buffer, size_t(n));
    }
    output = engine.pending;
    engine.pending.clear();
    drop_carriage_returns(engine, output);
    return true;
}

int wait_exit(EngineProcess& engine, int timeout_ms) {
    int64_t deadline = now_ms() + timeout_ms;
    // End of input lets an engine that is waiting for commands finish. Read long output
    // beforehand: an engine blocked on a full output pipe can't exit, and unread output is lost
    // here.
    close_input(engine);
    int status = 0;
    while (waitpid(engine.pid, &status, WNOHANG) == 0) {
        if (now_ms() > deadline) {
            kill(engine.pid, SIGKILL);
            // SIGKILL can't be caught, so this blocking wait ends soon and leaves no zombie.
            waitpid(engine.pid, &status, 0);
            close(engine.from_engine);
            if (engine.errors_from_engine >= 0) close(engine.errors_from_engine);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    close(engine.from_engine);
    if (engine.errors_from_engine >= 0) close(engine.errors_from_engine);
    // Death by a signal gives -1 too, the same as a time-out.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int64_t process_cpu_ms(const EngineProcess& engine) {
    std::string path = "/proc/" + std::to_string(engine.pid) + "/stat";
    FILE* file = std::fopen(path.c_str(), "r");
    if (!file) return -1;
    char text[1024];
    size_t n = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    text[n] = 0;
    // The fields after the command name, which is in parentheses and may hold blanks.
    const char* rest = std::strrchr(text, ')');
    if (!rest) return -1;
    std::istringstream fields(rest + 1);
    std::string field;
    long long utime = 0, stime = 0;
    // Counting starts at 3 because the pid and the name are fields 1 and 2; user time is field 14
    // and system time field 15, both in clock ticks. At 100 ticks a second, 250 + 50 ticks give
    // 3000 ms.
    for (int i = 3; i <= 15 && fields >> field; i++) {
        if (i == 14) utime = std::atoll(field.c_str());
        if (i == 15) stime = std::atoll(field.c_str());
    }
    long ticks = sysconf(_SC_CLK_TCK);
    return ticks > 0 ? (utime + stime) * 1000 / ticks : -1;
}

int process_thread_count(const EngineProcess& engine) {
    std::string path = "/proc/" + std::to_string(engine.pid) + "/task";
    DIR* tasks = opendir(path.c_str());
    if (!tasks) return -1;
    int count = 0;
    while (dirent* entry = readdir(tasks))
        if (entry->d_name[0] != '.') count++;
    closedir(tasks);
    return count;
}

// Rebuilds the line with single blanks and one at the end: "depth 5 nps 900 pv e2e4" becomes
// "depth 5 pv e2e4 ". Compare the result only with another result of this function.
std::string without_timing(const std::string& line) {
    std::istringstream in(line);
    std::string out;
    for (std::string word; in >> word;) {
        if (word == "time" || word == "nps") {
            in >> word;
            continue;
        }
        out += word + " ";
    }
    return out;
}

// Matches whole words only: "score" in "info score cp 31" gives "cp". A name that ends the line
// gives "".
std::string word_after(const std::string& line, const std::string& name) {
    std::istringstream in(line);
    for (std::string word; in >> word;)
        if (word == name && in >> word) return word;
    return "";
}
