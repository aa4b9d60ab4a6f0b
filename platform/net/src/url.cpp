/*
 * Parses absolute URLs into a normalised Url, writes them back as text, and splits form queries.
 * parse_url cleans the input and hands it to Parser, a state machine that walks the text with some
 * steps back and fills the Url as each component ends. Hosts go through parse_host, which picks
 * the IPv6, opaque, IPv4 or domain route. User info, path, query and fragment are stored already
 * percent-encoded, so path and href merely join them. The first problem that cannot be repaired
 * ends the parse with a UrlError and no partial result.
 */
#include "platform/net/src/url.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstddef>

#include "platform/base/src/hex.h"
#include "platform/codec/src/utf8.h"

namespace net {

namespace {

constexpr std::size_t kEof = std::string_view::npos;

// Plain ranges keep these tests to ASCII and free of the locale. A negative char simply falls
// outside them, whereas the <cctype> functions would be undefined for it.
bool is_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
char to_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
// Where char is signed, a byte of 0x80 or more is negative and would pass a test such as <= 0x20;
// the unsigned value does not.
std::uint8_t byte(char c) {
    return static_cast<std::uint8_t>(c);
}

// The percent-encode sets of the standard, from the smallest up; each includes the ones before.
enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };

// '%' is in none of the sets, so an escape already present in the input passes through: "%20" in a
// path stays "%20" and does not become "%2520".
bool in_set(char ch, EncodeSet set) {
    const std::uint8_t c = byte(ch);
    if (c < 0x20 || c > 0x7e) return true;
    // Each list below is complete in itself and does not build on another: the backtick is in
    // Fragment but not in Query.
    auto any_of = [ch](std::string_view chars) { return chars.find(ch) != std::string_view::npos; };
    switch (set) {
        case EncodeSet::C0Control:
            return false;
        case EncodeSet::Fragment:
            return any_of(" \"<>`");
        case EncodeSet::Query:
            return any_of(" \"#<>");
        case EncodeSet::SpecialQuery:
            return any_of(" \"#<>'");
        case EncodeSet::Path:
            return any_of(" \"#<>?^`{}");
        case EncodeSet::Userinfo:
            return any_of(" \"#<>?^`{}/:;=@[\\]|");
    }
    return true;
}

// Percent-encodes byte by byte: a code point outside ASCII is in every set, so its UTF-8 bytes
// are each encoded, which is what encoding the code point gives.
void append_encoded(std::string& out, char c, EncodeSet set) {
    if (in_set(c, set)) {
        out += fmt::format("%{:02X}", byte(c));
    } else {
        out += c;
    }
}

std::string encoded(std::string_view text, EncodeSet set) {
    std::string out;
    for (char c : text) append_encoded(out, c, set);
    return out;
}

// Malformed escapes are copied as they stand, so "%zz" and a trailing "%4" remain text. The output
// can hold any byte, including zero and invalid UTF-8, so callers must check or convert it after
// decoding.
std::string percent_decode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must exist: for "%41" at i = 0 the size is 3, index 2 is the last valid one,
        // and the escape counts.
        if (text[i] == '%' && i + 2 < text.size()) {
            auto hi = base::hex_digit(text[i + 1]);
            auto lo = base::hex_digit(text[i + 2]);
            if (hi && lo) {
                out += static_cast<char>((*hi << 4) | *lo);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// Being special changes the parse: a host is required, a backslash counts as a slash, and a
// missing path becomes "/". "file" is listed although Parser turns it down as soon as the scheme
// is read.
bool is_special_scheme(std::string_view scheme) {
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
           scheme == "ftp" || scheme == "file";
}

bool forbidden_host_char(char c) {
    return c == '\0' || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '#' || c == '/' ||
           c == ':' || c == '<' || c == '>' || c == '?' || c == '@' || c == '[' || c == '\\' ||
           c == ']' || c == '^' || c == '|';
}

// Applied to text that is already percent-decoded, so a '%' still present is plain data and not an
// escape, and is refused.
bool forbidden_domain_char(char c) {
    return forbidden_host_char(c) || byte(c) <= 0x1f || c == '%' || byte(c) == 0x7f;
}

// The result is never empty: "" gives one empty part, and "a." gives "a" and "". The callers rely
// on that when they use back(). The parts point into `text`, which must outlive them.
std::vector<std::string_view> split_dots(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        std::size_t dot = text.find('.', start);
        if (dot == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, dot - start));
        start = dot + 1;
    }
}

// One part of an IPv4 address: decimal, octal with a leading 0, or hexadecimal after "0x".
// Values are capped just above 2^32 so that long inputs cannot overflow; the caller refuses them.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view text) {
    if (text.empty()) return std::nullopt;
    unsigned radix = 10;
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        radix = 16;
        text.remove_prefix(2);
    } else if (text.size() >= 2 && text[0] == '0') {
        radix = 8;
        text.remove_prefix(1);
    }
    // "0x" alone has no digits left and counts as 0. A lone "0" is too short for the octal branch
    // and is read as decimal, also giving 0. "08" is refused, because 8 is no octal digit.
    std::uint64_t value = 0;
    for (char c : text) {
        unsigned digit = 0;
        if (radix == 16) {
            auto d = base::hex_digit(c);
            if (!d) return std::nullopt;
            digit = *d;
        } else if (is_digit(c) && static_cast<unsigned>(c - '0') < radix) {
            digit = static_cast<unsigned>(c - '0');
        } else {
            return std::nullopt;
        }
        // The cap is 2^33, above the largest limit parse_ipv4 applies (2^32), and even 2^33 * 16 +
        // 15 fits in 64 bits.
        value = std::min<std::uint64_t>(value * radix + digit, 1ull << 33);
    }
    return value;
}

// Decides by the last part alone, ignoring one trailing dot, whether a domain has to be an IPv4
// address. "1.2.3.4." and "a.0x1" both qualify; parse_ipv4 then refuses the second, so it cannot
// pass as a name.
bool ends_in_number(std::string_view domain) {
    auto parts = split_dots(domain);
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    std::string_view last = parts.back();
    if (!last.empty() && std::all_of(last.begin(), last.end(), is_digit)) return true;
    return parse_ipv4_number(last).has_value();
}

std::expected<Host, UrlError> parse_ipv4(std::string_view text) {
    const UrlError fail{UrlError::Kind::InvalidIpv4};
    auto parts = split_dots(text);
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return std::unexpected(fail);
    std::vector<std::uint64_t> numbers;
    for (auto part : parts) {
        auto n = parse_ipv4_number(part);
        if (!n) return std::unexpected(fail);
        numbers.push_back(*n);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255) return std::unexpected(fail);
    }
    // The last part covers all the bytes the others leave. In "127.1" it has three of them, so the
    // limit is 1 << 24; a single part may go up to 2^32 - 1, and the fourth of four up to 255.
    const std::uint64_t limit = 1ull << (8 * (5 - numbers.size()));
    if (numbers.back() >= limit) return std::unexpected(fail);
    std::uint64_t address = numbers.back();
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        // For "127.1" this adds 127 << 24 to 1, which is 127.0.0.1. The range checks above keep
        // the parts from overlapping.
        address += numbers[i] << (8 * (3 - i));
    }
    return Host{HostKind::Ipv4,
                fmt::format("{}.{}.{}.{}", (address >> 24) & 0xff, (address >> 16) & 0xff,
                            (address >> 8) & 0xff, address & 0xff)};
}

// Takes the text between the brackets and returns the shortened lower-case form with the brackets
// put back. `piece` is the index of the 16-bit group to fill next, and `compress` is the index of
// the first group after "::". `at` gives '\0' past the end, so looking ahead needs no bounds
// check.
std::expected<Host, UrlError> parse_ipv6(std::string_view in) {
    const UrlError fail{UrlError::Kind::InvalidIpv6};
    std::array<std::uint16_t, 8> address{};
    std::size_t piece = 0;
    std::optional<std::size_t> compress;
    std::size_t p = 0;
    auto at = [&](std::size_t i) -> char { return i < in.size() ? in[i] : '\0'; };
    auto eof = [&] { return p >= in.size(); };

    if (at(p) == ':') {
        // A leading colon is valid only as part of "::", so ":1" fails.
        if (at(p + 1) != ':') return std::unexpected(fail);
        p += 2;
        compress = ++piece;
    }
    while (!eof()) {
        if (piece == 8) return std::unexpected(fail);
        if (at(p) == ':') {
            // A second "::" would leave it open how many zero groups each of the two stands for.
            if (compress) return std::unexpected(fail);
            ++p;
            compress = ++piece;
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        while (length < 4 && !eof() && base::hex_digit(at(p))) {
            value = value * 16 + *base::hex_digit(at(p));
            ++p;
            ++length;
        }
        if (at(p) == '.') {
            if (length == 0) return std::unexpected(fail);
            // The digits just read as hexadecimal were really the first decimal part of an
            // embedded IPv4 address, so they are read again. That address fills two groups, hence
            // at most six may come before it.
            p -= length;
            if (piece > 6) return std::unexpected(fail);
            int numbers_seen = 0;
            while (!eof()) {
                std::optional<unsigned> v4;
                if (numbers_seen > 0) {
                    if (at(p) == '.' && numbers_seen < 4) {
                        ++p;
                    } else {
                        return std::unexpected(fail);
                    }
                }
                if (eof() || !is_digit(at(p))) return std::unexpected(fail);
                while (!eof() && is_digit(at(p))) {
                    const unsigned number = static_cast<unsigned>(at(p) - '0');
                    if (!v4) {
                        v4 = number;
                    } else if (*v4 == 0) {
                        // A leading zero such as "01" is refused here, unlike in parse_ipv4, where
                        // it marks an octal part.
                        return std::unexpected(fail);
                    } else {
                        v4 = *v4 * 10 + number;
                    }
                    if (*v4 > 255) return std::unexpected(fail);
                    ++p;
                }
                address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *v4);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) ++piece;
            }
            if (numbers_seen != 4) return std::unexpected(fail);
            break;
        }
        if (at(p) == ':') {
            ++p;
            // A single colon at the end announces a group that never comes, so "1:" fails. In
            // "1::" another colon follows, and the next turn of the loop takes it as the
            // compression.
            if (eof()) return std::unexpected(fail);
        } else if (!eof()) {
            return std::unexpected(fail);
        }
        address[piece] = static_cast<std::uint16_t>(value);
        ++piece;
    }
    if (compress) {
        // Moves the groups after "::" to the end, last one first, and the zeros they swap with
        // fill the gap. For "::1", `compress` is 1 and `piece` is 2, so a single swap takes the 1
        // from index 1 to index 7.
        std::size_t swaps = piece - *compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(address[piece], address[*compress + swaps - 1]);
            --piece;
            --swaps;
        }
    } else if (piece != 8) {
        return std::unexpected(fail);
    }

    // The first longest run of two or more zero pieces is written as "::".
    std::optional<std::size_t> zeros_at;
    // Starting at 1 keeps a lone zero group written as "0". The strict comparison below lets the
    // first of two equal runs win: 1:0:0:2:0:0:3:4 becomes 1::2:0:0:3:4.
    std::size_t zeros_len = 1;
    for (std::size_t i = 0; i < 8;) {
        if (address[i] != 0) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < 8 && address[j] == 0) ++j;
        if (j - i > zeros_len) {
            zeros_at = i;
            zeros_len = j - i;
        }
        i = j;
    }
    std::string out = "[";
    bool ignore0 = false;
    for (std::size_t i = 0; i < 8; ++i) {
        if (ignore0 && address[i] == 0) continue;
        ignore0 = false;
        if (zeros_at == i) {
            // Any group before the run has already written its own ':', so one more completes the
            // "::".
            out += i == 0 ? "::" : ":";
            ignore0 = true;
            continue;
        }
        out += fmt::format("{:x}", address[i]);
        if (i != 7) out += ':';
    }
    out += ']';
    return Host{HostKind::Ipv6, std::move(out)};
}

std::expected<Host, UrlError> parse_host(std::string_view input, bool special) {
    if (!input.empty() && input.front() == '[') {
        if (input.back() != ']' || input.size() < 2) {
            return std::unexpected(UrlError{UrlError::Kind::InvalidIpv6});
        }
        return parse_ipv6(input.substr(1, input.size() - 2));
    }
    if (!special) {
        if (input.empty()) return Host{HostKind::Empty, ""};
        if (std::any_of(input.begin(), input.end(), forbidden_host_char)) {
            return std::unexpected(UrlError{UrlError::Kind::InvalidDomainCharacter});
        }
        return Host{HostKind::Opaque, encoded(input, EncodeSet::C0Control)};
    }
    std::string domain = percent_decode(input);
    // For an ASCII name without punycode labels, the standard's domain-to-ASCII step is plain
    // lower-casing; anything else needs IDNA mapping, which this parser does not carry.
    if (std::any_of(domain.begin(), domain.end(), [](char c) { return byte(c) >= 0x80; })) {
        return std::unexpected(UrlError{UrlError::Kind::InternationalDomain});
    }
    // This and the tests below work on the decoded text, so "%41" ends up as "a", and "%2F" is
    // refused as a slash instead of becoming part of the name.
    std::transform(domain.begin(), domain.end(), domain.begin(), to_lower);
    if (domain.empty()) return std::unexpected(UrlError{UrlError::Kind::EmptyHost});
    if (std::any_of(domain.begin(), domain.end(), forbidden_domain_char)) {
        return std::unexpected(UrlError{UrlError::Kind::InvalidDomainCharacter});
    }
    if (ends_in_number(domain)) return parse_ipv4(domain);
    return Host{HostKind::Domain, std::move(domain)};
}

bool is_single_dot(std::string_view s) {
    return s == "." || s == "%2e" || s == "%2E";
}

// An escaped dot counts as a dot, or "%2e%2e" would stay in the path as an ordinary segment. The
// spellings have 2, 4 or 6 characters, so the length test spares other segments the copy.
bool is_double_dot(std::string_view s) {
    if (s.size() != 2 && s.size() != 4 && s.size() != 6) return false;
    std::string lower(s);
    std::transform(lower.begin(), lower.end(), lower.begin(), to_lower);
    return lower == ".." || lower == ".%2e" || lower == "%2e." || lower == "%2e%2e";
}

// The basic URL parser of the standard without a base URL and without state overrides; the
// states and their order follow the standard so that the two can be read side by side.
class Parser {
public:
    explicit Parser(std::string input) : in_(std::move(input)) {}

    enum class State {
        SchemeStart,
        Scheme,
        SpecialAuthoritySlashes,
        SpecialAuthorityIgnoreSlashes,
        PathOrAuthority,
        Authority,
        Host,
        Port,
        PathStart,
        Path,
        OpaquePath,
        Query,
        Fragment,
    };

    // Each turn handles the character at p_, or the end of input once p_ reaches the size. A state
    // that wants the next state to see the same character steps p_ back, and the loop's ++p_
    // undoes that; at the end of input this also buys the extra turn the next state needs. To be
    // called once, because it moves url_ out.
    std::expected<Url, UrlError> run() {
        State state = State::SchemeStart;
        std::string buffer;
        bool at_sign_seen = false;
        bool inside_brackets = false;
        bool password_token_seen = false;
        const auto fail = [](UrlError::Kind kind) { return std::unexpected(UrlError{kind}); };

        for (p_ = 0;; ++p_) {
            const bool eof = p_ >= in_.size();
            const char c = eof ? '\0' : in_[p_];
            switch (state) {
                case State::SchemeStart:
                    if (!eof && is_alpha(c)) {
                        buffer += to_lower(c);
                        state = State::Scheme;
                    } else {
                        return fail(UrlError::Kind::RelativeWithoutBase);
                    }
                    break;
                case State::Scheme:
                    if (!eof && (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.')) {
                        buffer += to_lower(c);
                    } else if (!eof && c == ':') {
                        url_.scheme = std::move(buffer);
                        buffer.clear();
                        if (url_.scheme == "file") return fail(UrlError::Kind::FileUnsupported);
                        if (special()) {
                            state = State::SpecialAuthoritySlashes;
                        } else if (remaining_starts_with('/')) {
                            state = State::PathOrAuthority;
                            ++p_;
                        } else {
                            url_.has_opaque_path = true;
                            state = State::OpaquePath;
                        }
                    } else {
                        return fail(UrlError::Kind::RelativeWithoutBase);
                    }
                    break;
                case State::SpecialAuthoritySlashes:
                    state = State::SpecialAuthorityIgnoreSlashes;
                    if (!eof && c == '/' && remaining_starts_with('/')) {
                        ++p_;
                    } else {
                        --p_;
                    }
                    break;
                case State::SpecialAuthorityIgnoreSlashes:
                    if (eof || (c != '/' && c != '\\')) {
                        state = State::Authority;
                        --p_;
                    }
                    break;
                case State::PathOrAuthority:
                    if (!eof && c == '/') {
                        state = State::Authority;
                    } else {
                        state = State::Path;
                        --p_;
                    }
                    break;
                case State::Authority:
                    if (!eof && c == '@') {
                        // The '@' found earlier was part of the user info, since the last one is
                        // what ends it: "a@b@h" gives the username "a%40b" and the host "h".
                        if (at_sign_seen) buffer.insert(0, "%40");
                        at_sign_seen = true;
                        for (char b : buffer) {
                            // The first ':' separates name and password; later ones are part of
                            // the password and are stored as "%3A".
                            if (b == ':' && !password_token_seen) {
                                password_token_seen = true;
                                continue;
                            }
                            append_encoded(password_token_seen ? url_.password : url_.username, b,
                                           EncodeSet::Userinfo);
                        }
                        buffer.clear();
                    } else if (eof || c == '/' || c == '?' || c == '#' ||
                               (special() && c == '\\')) {
                        if (at_sign_seen && buffer.empty()) return fail(UrlError::Kind::EmptyHost);
                        // Goes back to the start of the host, which was buffered here just to find
                        // out whether an '@' follows. p_ stands buffer.size() characters past that
                        // start, and the extra 1 makes up for the loop's ++p_.
                        p_ -= buffer.size() + 1;
                        buffer.clear();
                        state = State::Host;
                    } else {
                        buffer += c;
                    }
                    break;
                case State::Host:
                    // Inside brackets a ':' belongs to an IPv6 address and does not start a port.
                    if (!eof && c == ':' && !inside_brackets) {
                        if (buffer.empty()) return fail(UrlError::Kind::EmptyHost);
                        if (!set_host(buffer)) return std::unexpected(error_);
                        buffer.clear();
                        state = State::Port;
                    } else if (eof || c == '/' || c == '?' || c == '#' ||
                               (special() && c == '\\')) {
                        --p_;
                        if (special() && buffer.empty()) return fail(UrlError::Kind::EmptyHost);
                        if (!set_host(buffer)) return std::unexpected(error_);
                        buffer.clear();
                        state = State::PathStart;
                    } else {
                        if (c == '[') inside_brackets = true;
                        if (c == ']') inside_brackets = false;
                        buffer += c;
                    }
                    break;
                case State::Port:
                    if (!eof && is_digit(c)) {
                        buffer += c;
                    } else if (eof || c == '/' || c == '?' || c == '#' ||
                               (special() && c == '\\')) {
                        if (!buffer.empty()) {
                            std::uint32_t port = 0;
                            for (char d : buffer) {
                                port = port * 10 + static_cast<std::uint32_t>(d - '0');
                                // Tested after each digit, so that a long run of digits cannot
                                // overflow `port`.
                                if (port > 65535) return fail(UrlError::Kind::InvalidPort);
                            }
                            if (default_port(url_.scheme) != port) {
                                url_.port = static_cast<std::uint16_t>(port);
                            }
                            buffer.clear();
                        }
                        state = State::PathStart;
                        --p_;
                    } else {
                        return fail(UrlError::Kind::InvalidPort);
                    }
                    break;
                case State::PathStart:
                    if (special()) {
                        state = State::Path;
                        if (eof || (c != '/' && c != '\\')) --p_;
                    } else if (!eof && !start_suffix(c, state)) {
                        state = State::Path;
                        if (c != '/') --p_;
                    }
                    break;
                case State::Path: {
                    const bool slash = !eof && (c == '/' || (special() && c == '\\'));
                    if (eof || slash || c == '?' || c == '#') {
                        // "/a/b/.." drops "b" and, with no slash after it, adds an empty segment,
                        // giving "/a/". In "/a/../b" a slash follows, so nothing is added and the
                        // result is "/b". A ".." with no segment left to drop is ignored.
                        if (is_double_dot(buffer)) {
                            if (!url_.path_segments.empty()) url_.path_segments.pop_back();
                            if (!slash) url_.path_segments.emplace_back();
                        } else if (is_single_dot(buffer)) {
                            if (!slash) url_.path_segments.emplace_back();
                        } else {
                            url_.path_segments.push_back(buffer);
                        }
                        buffer.clear();
                        // For a slash this changes nothing, and the next turn starts a new segment
                        // in the same state.
                        if (!eof) start_suffix(c, state);
                    } else {
                        append_encoded(buffer, c, EncodeSet::Path);
                    }
                    break;
                }
                case State::OpaquePath:
                    if (eof || start_suffix(c, state)) break;
                    if (c == ' ') {
                        // A space before "?" or "#" would be lost when the URL is read again.
                        const bool before_suffix =
                            p_ + 1 < in_.size() && (in_[p_ + 1] == '?' || in_[p_ + 1] == '#');
                        url_.opaque_path += before_suffix ? "%20" : " ";
                    } else {
                        append_encoded(url_.opaque_path, c, EncodeSet::C0Control);
                    }
                    break;
                case State::Query:
                    // A further '?' is ordinary query text; '#' or the end of input closes the
                    // query, and the whole of it is then encoded at once.
                    if (eof || c == '#') {
                        *url_.query +=
                            encoded(buffer, special() ? EncodeSet::SpecialQuery : EncodeSet::Query);
                        buffer.clear();
                        if (!eof) {
                            url_.fragment.emplace();
                            state = State::Fragment;
                        }
                    } else {
                        buffer += c;
                    }
                    break;
                case State::Fragment:
                    if (!eof) append_encoded(*url_.fragment, c, EncodeSet::Fragment);
                    break;
            }
            // p_ is compared afresh instead of using `eof`, because a state may have stepped back
            // from the end and still need another turn.
            if (p_ >= in_.size()) break;
        }
        return std::move(url_);
    }

private:
    bool special() const { return is_special_scheme(url_.scheme); }
    bool remaining_starts_with(char c) const { return p_ + 1 < in_.size() && in_[p_ + 1] == c; }
    // "?" starts the query and "#" the fragment, wherever a path may end.
    bool start_suffix(char c, State& state) {
        if (c == '?') {
            url_.query.emplace();
            state = State::Query;
            return true;
        }
        if (c == '#') {
            url_.fragment.emplace();
            state = State::Fragment;
            return true;
        }
        return false;
    }
    // On false the reason is in error_, which run returns; url_.host is then left as it was.
    bool set_host(std::string_view text) {
        auto host = parse_host(text, special());
        if (!host) {
            error_ = host.error();
            return false;
        }
        url_.host = std::move(*host);
        return true;
    }

    std::string in_;
    std::size_t p_ = 0;
    Url url_;
    UrlError error_{UrlError::Kind::RelativeWithoutBase};
};

}  // namespace

std::string UrlError::what() const {
    switch (kind) {
        case Kind::RelativeWithoutBase:
            return "relative URL without a base";
        case Kind::EmptyHost:
            return "empty host";
        case Kind::InvalidPort:
            return "invalid port number";
        case Kind::InvalidIpv4:
            return "invalid IPv4 address";
        case Kind::InvalidIpv6:
            return "invalid IPv6 address";
        case Kind::InvalidDomainCharacter:
            return "invalid domain character";
        case Kind::InternationalDomain:
            return "international domain names are not supported";
        case Kind::FileUnsupported:
            return "file URLs are not supported";
    }
    return "invalid URL";
}

bool Url::is_special() const {
    return is_special_scheme(scheme);
}

std::optional<std::uint16_t> Url::port_or_default() const {
    return port ? port : default_port(scheme);
}

// No segments give an empty path, and one empty segment gives "/".
std::string Url::path() const {
    if (has_opaque_path) return opaque_path;
    std::string out;
    for (const auto& segment : path_segments) {
        out += '/';
        out += segment;
    }
    return out;
}

std::string Url::href() const {
    std::string out = scheme + ":";
    if (host) {
        out += "//";
        // A password without a username still has to be written, as ":pw@".
        if (!username.empty() || !password.empty()) {
            out += username;
            if (!password.empty()) out += ":" + password;
            out += '@';
        }
        out += host->text;
        if (port) out += fmt::format(":{}", *port);
    } else if (!has_opaque_path && path_segments.size() > 1 && path_segments[0].empty()) {
        // Without it, a path starting with "//" would read back as a host.
        out += "/.";
    }
    out += path();
    if (query) out += "?" + *query;
    if (fragment) out += "#" + *fragment;
    return out;
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

// Splits first and decodes afterwards, so "%26" and "%3D" stay data inside a name or value. Empty
// pieces are skipped, while order and duplicates are kept: "a=1&&b&a=2" gives (a, 1), (b, empty)
// and (a, 2).
std::vector<std::pair<std::string, std::string>> parse_form_query(std::string_view query) {
    // "+" becomes a space before the escapes are decoded, so "%2B" still gives a "+".
    auto decode = [](std::string_view text) {
        std::string spaced(text);
        std::replace(spaced.begin(), spaced.end(), '+', ' ');
        return codec::to_utf8_lossy(percent_decode(spaced));
    };
    std::vector<std::pair<std::string, std::string>> pairs;
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view piece = query.substr(0, amp);
        query = amp == kEof ? std::string_view() : query.substr(amp + 1);
        if (piece.empty()) continue;
        // The first '=' is the separator, so "a=b=c" has the value "b=c". Without one the whole
        // piece is the name.
        const std::size_t eq = piece.find('=');
        pairs.emplace_back(decode(piece.substr(0, eq)),
                           eq == kEof ? std::string() : decode(piece.substr(eq + 1)));
    }
    return pairs;
}

// Spaces and control characters are trimmed at both ends, while tabs and line breaks are dropped
// everywhere, so a URL wrapped over two lines still parses. A space further inside is kept and
// becomes "%20" in a path.
std::expected<Url, UrlError> parse_url(std::string_view input) {
    while (!input.empty() && byte(input.front()) <= 0x20) input.remove_prefix(1);
    while (!input.empty() && byte(input.back()) <= 0x20) input.remove_suffix(1);
    std::string cleaned;
    cleaned.reserve(input.size());
    for (char c : input) {
        if (c != '\t' && c != '\n' && c != '\r') cleaned += c;
    }
    return Parser(std::move(cleaned)).run();
}

}  // namespace net
