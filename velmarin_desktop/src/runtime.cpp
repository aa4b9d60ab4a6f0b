/*
 * Carries out what the model asks for: process_effects takes the effects of one update in order
 * and passes them to the UI callback, a manager, the blocking pool or the write queue, or stores
 * an exit code in the context. Pool jobs own what they need, by copy or by move, and post their
 * answer as a message instead of referring back to the context. The model's own file writes go
 * through one queue that keeps their order, while files the user chose are handled by independent
 * jobs.
 */
#include "velmarin_desktop/src/runtime.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <filesystem>
#include <utility>

#include "platform/base/src/assert.h"
#include "platform/base/src/file.h"
#include "platform/base/src/log.h"
#include "platform/base/src/overloaded.h"
#include "platform/codec/src/utf8.h"
#include "platform/net/src/runtime.h"
#include "velmarin_desktop/src/i18n.h"
#include "velmarin_desktop/src/model/model.h"
#include "velmarin_desktop/src/preferred_locales.h"

namespace velmarin_desktop::runtime {

namespace {

constexpr std::string_view kTarget = "velmarin_desktop::runtime";
constexpr std::size_t kMaxUserFile = 1024 * 1024;

std::string too_large(std::uintmax_t size) {
    return fmt::format("the file is too large ({} bytes)", size);
}

// The code is a parameter because building the message could itself change errno.
std::string os_error(std::string_view operation, const std::filesystem::path& path, int code) {
    return fmt::format("can't {} {}: {}", operation, path.string(), std::strerror(code));
}

}  // namespace

// Writes files one at a time in the order of the pushes, so that of two writes to one path the
// later one lands last. At most one drain job exists at a time, and it keeps the queue alive
// through its own shared pointer. The object must therefore be owned by a shared_ptr before the
// first push, or shared_from_this throws.
class WriteQueue : public std::enable_shared_from_this<WriteQueue> {
public:
    explicit WriteQueue(net::Runtime& runtime) : runtime_(runtime) {}

    void push(std::filesystem::path path, base::Bytes bytes) {
        std::lock_guard lock(mutex_);
        jobs_.emplace_back(std::move(path), std::move(bytes));
        // The running drain will take this job: it looks at jobs_ under the same mutex before it
        // gives up.
        if (running_) return;
        running_ = true;
        runtime_.spawn_blocking([self = shared_from_this()] { self->drain(); });
    }

private:
    // Runs on a blocking-pool thread until the queue is empty; a later push starts a new one.
    void drain() {
        while (true) {
            std::pair<std::filesystem::path, base::Bytes> job;
            {
                // The lock covers only the taking of a job. Holding it during the write would make
                // push, and with it the caller's task, wait for the disk.
                std::lock_guard lock(mutex_);
                if (jobs_.empty()) {
                    // Cleared under the same lock as the emptiness test. Otherwise a push in
                    // between would still see a running drain, start none, and leave its job lying
                    // until the next push.
                    running_ = false;
                    return;
                }
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            // A failed write is logged and the next job goes on; the model gets no message about
            // it.
            if (auto written = write_file(job.first, job.second); !written) {
                VM_LOG_TO(kTarget, base::log::Level::Warn, "writing {} failed: {}",
                          job.first.string(), written.error().what());
            }
        }
    }

    // Held by reference, so the runtime must outlive the last push.
    net::Runtime& runtime_;
    std::mutex mutex_;
    // Guarded by mutex_, as is running_.
    std::deque<std::pair<std::filesystem::path, base::Bytes>> jobs_;
    bool running_ = false;
};

void ProxyCell::set(std::optional<velmarin_types::proxy_address::ProxyAddress> proxy) {
    std::lock_guard lock(mutex_);
    proxy_ = std::move(proxy);
}

std::optional<velmarin_types::proxy_address::ProxyAddress> ProxyCell::get() const {
    std::lock_guard lock(mutex_);
    // Returns a copy made under the lock, so a reader keeps its value while set replaces the one
    // in the cell.
    return proxy_;
}

// The write queue exists from the start, so WriteFile effects need no check, unlike those for the
// managers that are put in later.
RunContext::RunContext(net::Runtime& rt, net::Sender<Msg> sender)
    : runtime(&rt), msg_sender(std::move(sender)), writes(std::make_shared<WriteQueue>(rt)) {}

RunContext::~RunContext() = default;

// Only logs and shows the error as the sole page; it returns normally, and stopping is left to the
// caller, as run does with co_return.
void report_fatal_error(const UiCallback& ui_callback, std::string_view text) {
    VM_LOG_TO(kTarget, base::log::Level::Error, "report fatal startup error: {}", text);
    (*ui_callback)(ui::effect::Pages{{ui::page::FatalError{std::string(text)}}});
}

// Nothing when no preferred locale maps to a supported language; run then falls back to "en".
std::optional<std::string> system_language() {
    return i18n::first_supported_language(i18n::preferred_locales());
}

std::expected<void, base::FileError> write_file(const std::filesystem::path& path,
                                                base::ByteSpan bytes) {
    // A bare file name has no parent, and creating an empty path would fail.
    if (path.has_parent_path()) {
        std::error_code error;
        std::filesystem::create_directories(path.parent_path(), error);
        // The error is tested and not the return value, which is also false when the directories
        // already exist.
        if (error) {
            return std::unexpected(
                base::FileError{"create", path.parent_path().string(), error.value()});
        }
    }
    return base::write_file_atomic(path, bytes);
}

// Does the blocking work of one user file request, on a pool thread. The three kinds share one
// result type: a read gives the file's bytes, a write gives none, and a proxy address gives its
// parsed form as text bytes. The error is a finished message.
std::expected<base::Bytes, std::string> user_file(const model::UserFileRequest& request) {
    return std::visit(
        base::Overloaded{
            [](const model::user_file::Read& read) -> std::expected<base::Bytes, std::string> {
                struct stat st {};
                if (::stat(read.path.c_str(), &st) != 0) {
                    return std::unexpected(os_error("read", read.path, errno));
                }
                // Refuses by size before anything is read: 1048576 bytes still pass, 1048577 do
                // not.
                if (static_cast<std::uintmax_t>(st.st_size) > kMaxUserFile) {
                    return std::unexpected(too_large(static_cast<std::uintmax_t>(st.st_size)));
                }
                // The limit holds again while reading: the file may grow after the check.
                auto bytes = base::read_file(read.path, kMaxUserFile);
                if (bytes) return std::move(*bytes);
                // A zero code means no system call failed, which is taken as the limit being hit
                // while reading. The size named is at least 1048577, even if the file has shrunk
                // again since.
                if (bytes.error().code == 0) {
                    std::error_code ignored;
                    const auto now = std::filesystem::file_size(read.path, ignored);
                    return std::unexpected(
                        too_large(std::max<std::uintmax_t>(now, kMaxUserFile + 1)));
                }
                return std::unexpected(bytes.error().what());
            },
            [](const model::user_file::Write& write) -> std::expected<base::Bytes, std::string> {
                // A new file is private: an export may hold credentials in the clear. A file
                // that is replaced keeps its mode unless the export asks for owner-only.
                namespace fs = std::filesystem;
                fs::perms perms = fs::perms::owner_read | fs::perms::owner_write;
                std::error_code ignored;
                // A failed status is not a regular file, so the private mode stays. Replacing a
                // file of mode 0644 keeps 0644, or gives 0600 when owner_only is set.
                const fs::file_status existing = fs::status(write.path, ignored);
                if (!write.owner_only && fs::is_regular_file(existing)) {
                    perms = existing.permissions() & fs::perms::mask;
                }
                // Beside the file, then renamed over it: a failed write leaves an earlier file
                // as it was, and never a part of the new one.
                const auto written = base::write_file_atomic(write.path, write.bytes, perms);
                if (written) return base::Bytes{};
                const base::FileError& error = written.error();
                // Without a system error code there is nothing for strerror to explain, so the
                // error's own text is used.
                if (error.code == 0) return std::unexpected(error.what());
                // Named by the chosen path: the temporary file is nothing the user knows of.
                const std::string_view operation =
                    error.operation == "create" ? std::string_view("open") : error.operation;
                return std::unexpected(os_error(operation, write.path, error.code));
            },
            [](const model::user_file::ResolveProxy& job)
                -> std::expected<base::Bytes, std::string> {
                auto parsed = velmarin_types::proxy_address::ProxyAddress::parse(job.address);
                if (!parsed) return std::unexpected(parsed.error().what());
                const std::string literal = parsed->to_string();
                return base::Bytes(literal.begin(), literal.end());
            },
        },
        request);
}

// Returns the name itself when it is free, else the first free numbered one: "export.csv" becomes
// "export-2.csv", and "a.tar.gz" becomes "a.tar-2.gz", as only the last extension is split off.
// The result is a proposal and reserves nothing; another program may take the name before it is
// used.
std::string free_file_name(const std::filesystem::path& directory, std::string_view name) {
    // A failed check counts as taken.
    const auto taken = [&](const std::filesystem::path& candidate) {
        std::error_code error;
        const bool exists = std::filesystem::exists(directory / candidate, error);
        return exists || error;
    };
    const std::filesystem::path proposed(name);
    if (!taken(proposed)) return std::string(name);
    const std::string stem = codec::to_utf8_lossy(proposed.stem().string());
    const std::string extension =
        proposed.has_extension() ? codec::to_utf8_lossy(proposed.extension().string()) : "";
    // Bounded so that a directory where every check fails cannot keep the loop going; after 1000
    // the original name is proposed although it counts as taken.
    for (int i = 2; i <= 1000; ++i) {
        std::string candidate = fmt::format("{}-{}{}", stem, i, extension);
        if (!taken(candidate)) return candidate;
    }
    return std::string(name);
}

// Takes the effects by value because their contents are moved out. The managers must have been put
// into the context before an effect for them arrives; a missing one fails its assertion, except
// for device commands.
void process_effects(RunContext& context, model::Effects effects) {
    namespace effect = model::effect;
    // An exit only stores its code, so effects after it in the list still run; the loop in run
    // ends afterwards.
    for (auto& item : effects) {
        std::visit(
            base::Overloaded{
                [&](effect::Ui& ui_effect) {
                    if (auto* language = std::get_if<ui::effect::Language>(&ui_effect.effect)) {
                        i18n::set(language->code);
                        // Posted and not handled here, so the model meets it as a message of its
                        // own, after the new language is in force.
                        context.msg_sender.send(msg::LanguageSet{});
                    } else if (auto* save = std::get_if<ui::effect::SaveFile>(&ui_effect.effect)) {
                        // Changed before the effect goes on to the UI, so that the dialog opens
                        // with a name not yet in use where one was found.
                        save->proposed_name = free_file_name(save->directory, save->proposed_name);
                    }
                    (*context.ui_callback)(std::move(ui_effect.effect));
                },
                [&](effect::SettingsDb& e) {
                    VM_ASSERT(context.settings_db.has_value(), "must be set");
                    context.settings_db->send(e.id, std::move(e.item));
                },
                [&](effect::Timer& e) {
                    VM_ASSERT(context.timer_mng.has_value(), "must be set");
                    context.timer_mng->add(e.id, e.duration);
                },
                [&](effect::Kv& e) {
                    VM_ASSERT(context.kv_manager.has_value(), "must be set");
                    context.kv_manager->send(e.id, std::move(e.request));
                },
                [&](effect::Pin& e) {
                    // The job outlives this call, so it captures no reference to the context;
                    // mutable lets it move parts out of what it owns.
                    context.runtime->spawn_blocking([sender = context.msg_sender,
                                                     server = context.pin_server,
                                                     job = std::move(e.job)]() mutable {
                        VM_ASSERT(server != nullptr, "must be set");
                        PinResult result;
                        if (job.encrypt) {
                            // Encryption gives plain bytes that are wrapped as a secret here,
                            // while the decrypt result is assigned as it comes.
                            auto locked = velmarin_wallet::pin::encrypt(*server, job.data, job.pin,
                                                                        job.proxy);
                            if (locked) {
                                result = base::Secret<base::Bytes>(std::move(*locked));
                            } else {
                                result = std::unexpected(std::move(locked.error()));
                            }
                        } else {
                            result = velmarin_wallet::pin::decrypt(*server, job.data.expose(),
                                                                   job.pin, job.proxy);
                        }
                        // Success and failure both go back under the job's id, by which the model
                        // can match the answer to its request.
                        sender.send(msg::Pin{job.id, std::move(result)});
                    });
                },
                [&](effect::Liquid& e) {
                    VM_ASSERT(context.zorv_mng.has_value(), "must be set");
                    context.zorv_mng->send(e.id, std::move(e.request));
                },
                [&](effect::Bitcoin& e) {
                    VM_ASSERT(context.bdk_mng.has_value(), "must be set");
                    context.bdk_mng->send(e.id, std::move(e.request));
                },
                [&](effect::Ws& e) {
                    VM_ASSERT(context.ws_mng.has_value(), "must be set");
                    context.ws_mng->send(e.id, std::move(e.command));
                },
                [&](effect::Device& e) {
                    // A transport that has ended drops the command.
                    if (context.serial_mng) context.serial_mng->send(e.id, std::move(e.command));
                },
                [&](effect::ScanJade&) {
                    context.runtime->spawn_blocking(
                        [sender = context.msg_sender, emulator = context.jade_emulator] {
                            sender.send(msg::JadeDevices{serial::jade_device_names(emulator)});
                        });
                },
                [&](effect::Http& e) {
                    // Each request is a pool job of its own, so answers may arrive in another
                    // order than the requests; the id tells them apart.
                    context.runtime->spawn_blocking(
                        [sender = context.msg_sender, id = e.id, request = std::move(e.request)] {
                            sender.send(msg::Http{id, velmarin_wallet::http::execute(request)});
                        });
                },
                [&](effect::WriteFile& e) {
                    // Goes through the queue and not straight to the pool, where a later write of
                    // the same file could overtake an earlier one.
                    context.writes->push(std::move(e.path), std::move(e.bytes));
                },
                [&](effect::ReadUserFile& e) {
                    // Despite its name this effect carries any user file request, writes and proxy
                    // addresses included, and such jobs are not ordered among themselves.
                    context.runtime->spawn_blocking(
                        [sender = context.msg_sender, id = e.id, request = std::move(e.request)] {
                            sender.send(msg::UserFile{id, user_file(request)});
                        });
                },
                [&](effect::Exit& e) { context.exit_code = e.code; },
            },
            item);
    }
}

}  // namespace velmarin_desktop::runtime
