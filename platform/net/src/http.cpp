/*
 * Runs one HTTP request through libcurl on the calling thread and returns either the complete
 * response or a typed error. execute first refuses input that would change the meaning of a header
 * line or the proxy URL, then sets up a fresh curl handle and performs the transfer. During the
 * transfer curl calls on_header and on_body, which share one Transfer: the header side decides
 * which answer of a redirect chain is the final one, and both sides enforce the size limit.
 * Afterwards execute reads that Transfer first, because curl reports a stop by the callbacks only
 * as a general write error.
 */
#include "platform/net/src/http.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "platform/base/src/assert.h"
#include "platform/net/src/ip_address.h"
#include "platform/net/src/socks5.h"
#include "platform/net/src/tls.h"

namespace net::http {

namespace {

// The sizes are compared first because std::equal reads as many characters of b as a has. The
// casts are needed since std::tolower is undefined for negative char values.
bool equal_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Line ends are removed only at the back, where curl's header lines carry them. The result is a
// view into the text passed in.
std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                             text.back() == '\n')) {
        text.remove_suffix(1);
    }
    return text;
}

// A line break would start a header line of its own. A null character matters because the strings
// reach curl as C strings and would be cut off there.
bool has_line_break(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos ||
           text.find('\0') != std::string_view::npos;
}

// A proxy host goes into the proxy URL, so it must be an address or a plain host name; anything
// else could redirect the URL (user info, a path) rather than name a host.
bool usable_proxy_host(std::string_view host) {
    // An IPv6 address contains colons, which the rule for names below refuses, so addresses are
    // recognised first.
    if (parse_ip_address(host)) return true;
    return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
    });
}

void init_curl_once() {
    // The global set-up is done once per process; threads that arrive during the first call wait
    // until it is finished.
    static std::once_flag once;
    std::call_once(once,
                   [] { VM_ASSERT(curl_global_init(CURL_GLOBAL_ALL) == 0, "must not fail"); });
}

// What the callbacks and execute share for one transfer. The headers, status and length belong to
// the answer now arriving and are reset at each status line; too_large and final_status outlast
// that reset.
struct Transfer {
    std::size_t limit = 0;
    bool follows_redirects = true;
    bool too_large = false;
    int status = 0;        // of the answer whose header lines are coming in
    int final_status = 0;  // of the answer whose body is read, once its headers are complete
    bool has_location = false;
    std::optional<unsigned long long> content_length{};
    std::vector<Header> headers{};
    base::Bytes body{};
};

// "HTTP/1.1 200 OK" or "HTTP/2 404": the three digits after the first space.
int status_of(std::string_view status_line) {
    const auto space = status_line.find(' ');
    // In "HTTP/1.1 200" the space is at 8 and the digits end at 12, so at least space + 4
    // characters are needed. Anything shorter, or without three digits, yields 0.
    if (space == std::string_view::npos || status_line.size() < space + 4) return 0;
    int status = 0;
    for (char c : status_line.substr(space + 1, 3)) {
        if (c < '0' || c > '9') return 0;
        status = status * 10 + (c - '0');
    }
    return status;
}

// Whether curl goes on to another answer after this one: an interim answer, or a redirect it
// follows (a 304 is never followed).
bool leads_on(const Transfer& transfer) {
    if (transfer.status >= 100 && transfer.status < 200) return true;
    return transfer.follows_redirects && transfer.has_location && transfer.status >= 300 &&
           transfer.status < 400 && transfer.status != 304;
}

// curl passes one complete header line per call, without a terminating null. Returning any count
// other than the line's size makes curl abort the transfer.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::string_view line(data, size * count);
    // Each answer of a redirect chain starts anew with its status line.
    if (line.starts_with("HTTP/")) {
        transfer.headers.clear();
        transfer.status = status_of(line);
        transfer.has_location = false;
        transfer.content_length.reset();
        return line.size();
    }
    if (trim(line).empty()) {
        // The end of an answer's headers: if it is the final answer, its body comes next.
        if (!leads_on(transfer)) {
            // Set only for an answer that curl does not move on from, so an error later in the
            // body can still report the status.
            transfer.final_status = transfer.status;
            // A 304 may state the length of the content it stands for; it carries none.
            const bool bodyless = transfer.status == 304 || transfer.status == 204;
            if (transfer.content_length && !bodyless) {
                // Refused before any of the body is read.
                if (*transfer.content_length > transfer.limit) {
                    transfer.too_large = true;
                    return 0;
                }
                // The length is within the limit here, so the announced size cannot make this
                // reserve more than the caller allows.
                transfer.body.reserve(static_cast<std::size_t>(*transfer.content_length));
            }
        }
        return line.size();
    }
    const auto colon = line.find(':');
    // A line without a colon is not a header; it is passed over and the transfer goes on.
    if (colon == std::string_view::npos) return line.size();
    Header header{std::string(trim(line.substr(0, colon))),
                  std::string(trim(line.substr(colon + 1)))};
    if (equal_ignoring_case(header.name, "content-length")) {
        char* end = nullptr;
        const unsigned long long length = std::strtoull(header.value.c_str(), &end, 10);
        // If end has not moved there were no digits, and the length stays unknown, leaving the
        // limit to on_body. A number too large for the type becomes the largest value and so
        // exceeds any smaller limit.
        if (end != header.value.c_str()) transfer.content_length = length;
    } else if (equal_ignoring_case(header.name, "location")) {
        transfer.has_location = true;
    }
    transfer.headers.push_back(std::move(header));
    return line.size();
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    // Needed even after the check in on_header, because an answer may state no length. With a
    // limit of 10 and 8 bytes held, a chunk of 2 is kept and a chunk of 3 ends the transfer.
    if (transfer.body.size() + n > transfer.limit) {
        transfer.too_large = true;
        return 0;  // ends the transfer with a write error
    }
    // As bytes, so that the copy is one memmove rather than a loop of conversions.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
    transfer.body.insert(transfer.body.end(), bytes, bytes + n);
    return n;
}

// Codes not listed, such as too many redirects, become Transport. The write error caused by the
// size limit does not get this far, as execute tests too_large beforehand.
Error::Kind kind_of(CURLcode code) {
    switch (code) {
        case CURLE_URL_MALFORMAT:
        case CURLE_UNSUPPORTED_PROTOCOL:
            return Error::Kind::InvalidRequest;
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_PROXY:
            return Error::Kind::Proxy;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
            return Error::Kind::Connect;
        case CURLE_OPERATION_TIMEDOUT:
            return Error::Kind::Timeout;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
            return Error::Kind::Tls;
        default:
            return Error::Kind::Transport;
    }
}

// The proxy's refusal in the words of our own SOCKS5 client, when curl knows it.
std::optional<std::string> proxy_refusal(CURL* curl) {
    using Kind = socks5::Error::Kind;
    static constexpr std::pair<long, Kind> kRefusals[] = {
        {CURLPX_REPLY_GENERAL_SERVER_FAILURE, Kind::ServerFailure},
        {CURLPX_REPLY_NOT_ALLOWED, Kind::NotAllowed},
        {CURLPX_REPLY_NETWORK_UNREACHABLE, Kind::NetworkUnreachable},
        {CURLPX_REPLY_HOST_UNREACHABLE, Kind::HostUnreachable},
        {CURLPX_REPLY_CONNECTION_REFUSED, Kind::ConnectionRefused},
        {CURLPX_REPLY_TTL_EXPIRED, Kind::TtlExpired},
        {CURLPX_REPLY_COMMAND_NOT_SUPPORTED, Kind::CommandNotSupported},
        {CURLPX_REPLY_ADDRESS_TYPE_NOT_SUPPORTED, Kind::AddressTypeNotSupported},
        {CURLPX_NO_AUTH, Kind::NoAcceptableMethod},
    };
    // Starts as CURLPX_OK, which is not in the table, so without a known refusal the caller falls
    // back to curl's own text.
    long code = CURLPX_OK;
    curl_easy_getinfo(curl, CURLINFO_PROXY_ERROR, &code);
    for (const auto& [curl_code, kind] : kRefusals) {
        if (curl_code == code) return "SOCKS5 proxy: " + socks5::Error{kind}.what();
    }
    return std::nullopt;
}

// Lets a unique_ptr own the handle, so the returns on failure in execute release it too.
struct EasyDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

// The text is sent as given; nothing here checks that it is JSON.
Body Body::json(std::string_view text) {
    return Body{"application/json", base::Bytes(text.begin(), text.end())};
}

// Works byte by byte, so a UTF-8 character becomes several escapes. The field "a b" with the value
// "1&2" gives "a+b=1%262".
Body Body::form(const std::vector<std::pair<std::string, std::string>>& fields) {
    // The application/x-www-form-urlencoded serialiser of the URL standard.
    auto encode = [](std::string& out, std::string_view text) {
        for (char c : text) {
            const auto b = static_cast<unsigned char>(c);
            if (std::isalnum(b) || c == '*' || c == '-' || c == '.' || c == '_') {
                out += c;
            } else if (c == ' ') {
                out += '+';
            } else {
                out += fmt::format("%{:02X}", b);
            }
        }
    };
    std::string text;
    for (const auto& [name, value] : fields) {
        // The text is empty only before the first field, since each field adds at least its "=".
        if (!text.empty()) text += '&';
        encode(text, name);
        text += '=';
        encode(text, value);
    }
    return Body{"application/x-www-form-urlencoded", base::Bytes(text.begin(), text.end())};
}

// Returns the first match if a name occurs more than once; later ones are found only in headers.
std::optional<std::string> Response::header(std::string_view name) const {
    for (const auto& h : headers) {
        if (equal_ignoring_case(h.name, name)) return h.value;
    }
    return std::nullopt;
}

// The two values can go into the revalidate member of a later request, which execute sends as
// If-None-Match and If-Modified-Since.
Validators Response::validators() const {
    return {header("ETag"), header("Last-Modified")};
}

// The view points into body, so it is valid only while this response lives and its body is
// unchanged.
std::string_view Response::text() const {
    return {reinterpret_cast<const char*>(body.data()), body.size()};
}

// Blocks until the transfer ends. An answer such as 404 is a Response, not an Error, because curl
// is not told to fail on HTTP status codes.
std::expected<Response, Error> execute(const Request& request) {
    auto invalid = [](std::string message) {
        return std::unexpected(Error{Error::Kind::InvalidRequest, std::move(message)});
    };
    for (const auto& h : request.headers) {
        // A colon or semicolon in a name would shift where curl sees the name end, since it reads
        // "Name;" and "Name:" as special forms.
        if (h.name.empty() || has_line_break(h.name) || has_line_break(h.value) ||
            h.name.find_first_of(":; ") != std::string::npos) {
            return invalid(fmt::format("invalid header {:?}", h.name));
        }
    }
    for (const auto& v : {request.revalidate.etag, request.revalidate.last_modified}) {
        if (v && has_line_break(*v)) return invalid("invalid validator");
    }
    if (request.body && has_line_break(request.body->content_type)) {
        return invalid("invalid content type");
    }
    if (has_line_break(request.url)) return invalid("invalid URL");
    if (request.proxy && !usable_proxy_host(request.proxy->host)) {
        return std::unexpected(Error{Error::Kind::InvalidProxy,
                                     fmt::format("invalid proxy host {:?}", request.proxy->host)});
    }

    // curl's header lines: "Name: value"; "Name;" sends the header without a value, and "Name:"
    // takes away one that curl would add itself.
    std::vector<std::string> lines;
    for (const auto& h : request.headers) {
        lines.push_back(h.value.empty() ? h.name + ";" : h.name + ": " + h.value);
    }
    if (request.revalidate.etag) lines.push_back("If-None-Match: " + *request.revalidate.etag);
    if (request.revalidate.last_modified) {
        lines.push_back("If-Modified-Since: " + *request.revalidate.last_modified);
    }
    if (request.method == Method::Post) {
        // Without a body curl would announce a form; the bare name sends no type at all.
        lines.push_back(request.body ? "Content-Type: " + request.body->content_type
                                     : "Content-Type:");
        // Waiting for "100 Continue" would only add a round trip.
        lines.push_back("Expect:");
    }

    init_curl_once();
    std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
    VM_ASSERT(curl != nullptr, "must not fail");
    CURL* c = curl.get();
    // Zeroed so that an empty first character means curl wrote no message; the general text for
    // the code is used then.
    char error_text[CURL_ERROR_SIZE] = {};
    // follows_redirects must agree with the CURLOPT_FOLLOWLOCATION setting below, or leads_on
    // would take the wrong answer for the final one.
    Transfer transfer{.limit = request.max_body_size,
                      .follows_redirects = request.max_redirects > 0};

    std::unique_ptr<curl_slist, ListDeleter> header_list;
    for (const auto& line : lines) {
        curl_slist* grown = curl_slist_append(header_list.get(), line.c_str());
        VM_ASSERT(grown != nullptr, "must not fail");
        // Once the list has an entry, appending returns the same head pointer. Without the
        // release, reset would free the list that was just extended.
        static_cast<void>(header_list.release());
        header_list.reset(grown);
    }

    std::string proxy;
    if (request.proxy) {
        const std::string& host = request.proxy->host;
        const bool bare_ipv6 = host.find(':') != std::string::npos && !host.starts_with('[');
        proxy = bare_ipv6 ? fmt::format("socks5h://[{}]:{}", host, request.proxy->port)
                          : fmt::format("socks5h://{}:{}", host, request.proxy->port);
    }
    const auto anchors = tls::test_anchors();
    curl_blob anchors_blob{anchors ? const_cast<char*>(anchors->data()) : nullptr,
                           anchors ? anchors->size() : 0, CURL_BLOB_COPY};

    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);
    // Keeps curl from using signals for its timeouts, which would disturb a process with several
    // threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    // Other schemes fail as unsupported, which kind_of reports as InvalidRequest. The next option
    // holds redirects to the same two.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, request.max_redirects > 0 ? 1L : 0L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, static_cast<long>(request.max_redirects));
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(request.connect_timeout.count()));
    // Covers the whole transfer, the connection included. Zero means no limit here, whereas a zero
    // connect timeout means curl's default.
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
    // An empty proxy also keeps curl from taking one from the environment: the caller decides.
    curl_easy_setopt(c, CURLOPT_PROXY, proxy.c_str());
    curl_easy_setopt(c, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 requires the certificate to match the host name; checking the chain alone would
    // accept a certificate issued for another host.
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (anchors) {
        // These anchors take the place of the system bundle. The directory is cleared as well, so
        // that no certificates from there are added to them.
        curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &anchors_blob);
        curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
    } else {
        curl_easy_setopt(c, CURLOPT_CAINFO, tls::kSystemRootBundle);
    }
    // curl keeps the pointer and does not copy the list, so header_list must live until the
    // transfer is over.
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, header_list.get());
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    if (request.method == Method::Post) {
        // A null pointer would make curl fetch the body through its read callback, so an empty
        // body still needs a real address. The size is given explicitly because the data may
        // contain null bytes, and curl reads it in place from the request.
        static const char kEmpty[] = "";
        const auto* data = request.body && !request.body->data.empty()
                               ? reinterpret_cast<const char*>(request.body->data.data())
                               : kEmpty;
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, data);
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.body ? request.body->data.size() : 0));
    }

    const CURLcode code = curl_easy_perform(c);
    auto failure = [&](Error::Kind kind, std::string message) {
        // The status is 0 if the final answer's headers had not been completed when the transfer
        // failed.
        return std::unexpected(Error{kind, std::move(message), transfer.final_status});
    };
    // Comes before the check of the code: a stop at the limit also sets an error code, which would
    // otherwise be reported as Transport.
    if (transfer.too_large) {
        return failure(Error::Kind::TooLarge,
                       fmt::format("the response is larger than {} bytes", request.max_body_size));
    }
    if (code != CURLE_OK) {
        const std::string reason = error_text[0] ? error_text : curl_easy_strerror(code);
        Error::Kind kind = kind_of(code);
        // With a proxy, the only connection curl makes itself is the one to the proxy.
        if (request.proxy && kind == Error::Kind::Connect) {
            return failure(Error::Kind::Proxy, "can't reach the proxy: " + reason);
        }
        if (kind == Error::Kind::Proxy) {
            // This must run while the handle still exists, since the proxy's reply code is read
            // from it.
            if (auto refusal = proxy_refusal(c)) return failure(kind, *refusal);
        }
        if (kind == Error::Kind::Timeout) return failure(kind, "the request timed out: " + reason);
        return failure(kind, reason);
    }
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    // on_header cleared the headers at each status line, so those of earlier redirects are not
    // among them.
    Response response{static_cast<int>(status), std::move(transfer.headers), {}};
    if (!response.not_modified()) response.body = std::move(transfer.body);
    return response;
}

}  // namespace net::http
