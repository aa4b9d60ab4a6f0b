// The process-wide hook for unrecoverable failures: an uncaught exception or another
// std::terminate, a fatal signal, an abort (which is how a broken invariant ends).
#include <cxxabi.h>
#include <execinfo.h>
#include <fmt/format.h>
#include <pthread.h>
#include <signal.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <typeinfo>

#include "platform/base/src/log.h"
#include "velmarin_desktop/src/logging.h"

namespace velmarin_desktop::logging {

namespace {

constexpr std::string_view kLogTarget = "velmarin_desktop::logging";
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kMaxFrames = 64;
constexpr unsigned kReportSeconds = 10;

std::atomic_flag reporting = ATOMIC_FLAG_INIT;
thread_local bool in_failure = false;
// Threads inherit the name of the thread that made them, so a thread that still carries the
// main thread's name was never named.
char main_thread_name[16] = {};
// Room to report a stack overflow of the thread that installed the hook.
alignas(16) char alternate_stack[64 * 1024];

[[noreturn]] void abort_now() {
    // The hook itself must not catch this abort.
    ::signal(SIGABRT, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGABRT);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    std::abort();
}

std::string demangle(const char* name) {
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> plain(
        abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
    return status == 0 && plain ? std::string(plain.get()) : std::string(name);
}

std::string thread_name() {
    if (::gettid() == ::getpid()) return "main";
    char name[16] = {};
    if (::pthread_getname_np(::pthread_self(), name, sizeof name) != 0 || name[0] == '\0' ||
        std::strcmp(name, main_thread_name) == 0) {
        return "<unnamed>";
    }
    return name;
}

// One frame per line: "  3: /path/program(function+0x12) [0x55d0c0ffee]", the function demangled.
std::string back_trace() {
    void* frames[kMaxFrames];
    const int count = ::backtrace(frames, kMaxFrames);
    std::unique_ptr<char*, decltype(&std::free)> symbols(::backtrace_symbols(frames, count),
                                                         &std::free);
    std::string out;
    for (int i = 0; i < count; ++i) {
        std::string frame = symbols ? symbols.get()[i] : fmt::format("{}", frames[i]);
        const auto open = frame.find('(');
        const auto plus = frame.find('+', open);
        if (open != std::string::npos && plus != std::string::npos && plus > open + 1) {
            frame.replace(open + 1, plus - open - 1,
                          demangle(frame.substr(open + 1, plus - open - 1).c_str()));
        }
        if (!out.empty()) out += '\n';
        out += fmt::format("{:3}: {}", i, frame);
    }
    return out;
}

[[noreturn]] void report(std::string_view description) {
    if (in_failure) abort_now();  // a failure while reporting one
    in_failure = true;
    // Another thread is reporting its failure and will end the process.
    if (reporting.test_and_set()) {
        for (;;) ::pause();
    }
    // A failure inside the allocator or while another thread holds the logger could make what
    // follows hang; the process then still ends, by the alarm's default action.
    ::alarm(kReportSeconds);
    // One write without allocating, so that the line is whole and comes out whatever broke.
    char prefix[] = "panic: ";
    char newline[] = "\n";
    iovec parts[] = {{prefix, sizeof prefix - 1},
                     {const_cast<char*>(description.data()), description.size()},
                     {newline, 1}};
    while (::writev(STDERR_FILENO, parts, 3) < 0 && errno == EINTR) {
    }
    const std::string trace = back_trace();
    if (base::log::enabled(base::log::Level::Error, kLogTarget)) {
        base::log::write(
            base::log::Level::Error, kLogTarget,
            fmt::format("panic in thread {}: {}\n{}", thread_name(), description, trace));
    }
    base::log::flush();
    abort_now();
}

void on_terminate() {
    std::string description = "terminate called without an active exception";
    if (std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            description =
                fmt::format("uncaught exception {}: {}", demangle(typeid(e).name()), e.what());
        } catch (...) {
            const std::type_info* type = abi::__cxa_current_exception_type();
            description = fmt::format("uncaught exception {}",
                                      type ? demangle(type->name()) : std::string("of no type"));
        }
    }
    report(description);
}

// Appends `text` to the text of `length` bytes in `buffer`, as far as it fits.
void append(char* buffer, std::size_t size, std::size_t& length, const char* text) {
    while (text != nullptr && *text != '\0' && length + 1 < size) buffer[length++] = *text++;
    buffer[length] = '\0';
}

void on_fatal_signal(int signal_number) {
    // Built without allocating: the heap may be what failed.
    char description[128];
    std::size_t length = 0;
    append(description, sizeof description, length, "fatal signal SIG");
    append(description, sizeof description, length, ::sigabbrev_np(signal_number));
    append(description, sizeof description, length, " (");
    append(description, sizeof description, length, ::sigdescr_np(signal_number));
    append(description, sizeof description, length, ")");
    report(std::string_view(description, length));
}

}  // namespace

void install_panic_hook() {
    ::pthread_getname_np(::pthread_self(), main_thread_name, sizeof main_thread_name);
    // The first back trace loads the unwinder; do it now rather than inside a failing process.
    void* warm_up[1];
    ::backtrace(warm_up, 1);

    std::set_terminate(on_terminate);

    stack_t stack{};
    stack.ss_sp = alternate_stack;
    stack.ss_size = sizeof alternate_stack;
    ::sigaltstack(&stack, nullptr);
    struct sigaction action {};
    action.sa_handler = on_fatal_signal;
    action.sa_flags = SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int signal_number : kFatalSignals) ::sigaction(signal_number, &action, nullptr);
}

}  // namespace velmarin_desktop::logging
