#pragma once
// Runs an engine as a child process with pipes on standard input and output, the way a GUI does.

#include <cstdint>
#include <string>
#include <vector>

struct EngineProcess {
    int pid = -1;
    int to_engine = -1;
    int from_engine = -1;
    int errors_from_engine = -1;  // standard error, when the start asked for it
    std::string pending;  // bytes read but not yet returned as lines
};

// The deliverable under test: KASTELO_ENGINE, run through KASTELO_RUNNER (qemu or wine) when set.
std::vector<std::string> engine_command(const std::vector<std::string>& extra_args);
bool engine_is_windows_build();
std::string engine_build_tag();

bool start_engine(EngineProcess& engine, const std::vector<std::string>& args);
// The same with the engine's address space limited to `bytes` (set in the child before it starts
// the engine), as a small machine or a ulimit would limit it.
bool start_engine_with_address_limit(EngineProcess& engine, uint64_t bytes);
// Any program, started with its arguments (the first word is looked up on the PATH). With
// capture_errors its standard error comes through a pipe too (read_errors); otherwise it is ours.
bool start_command(EngineProcess& engine, const std::vector<std::string>& command, bool capture_errors = false);
// What the engine has written to standard error so far, without waiting; "" when not captured.
std::string read_errors(EngineProcess& engine);
// Gives up after two minutes when the engine does not read.
void send_text(EngineProcess& engine, const std::string& text);
void close_input(EngineProcess& engine);
// Next line without its line end; false when the time runs out or the output ends first.
bool read_line(EngineProcess& engine, std::string& line, int timeout_ms);
// All remaining output until the engine closes it; false on time-out.
bool read_all(EngineProcess& engine, std::string& output, int timeout_ms);
// Exit status, or -1 when the engine did not end in time (it is then killed).
int wait_exit(EngineProcess& engine, int timeout_ms);
// Processor time (user and system, all threads) the engine process has used so far, in
// milliseconds; -1 when the system does not tell.
int64_t process_cpu_ms(const EngineProcess& engine);
// Threads of the engine process now (its entries in /proc/PID/task); -1 when the system does not
// tell.
int process_thread_count(const EngineProcess& engine);

// The line without its time and nps figures, which vary from run to run.
std::string without_timing(const std::string& line);

// The word after the first word `name` in the line ("" when none), as "bestmove" or "score".
std::string word_after(const std::string& line, const std::string& name);
