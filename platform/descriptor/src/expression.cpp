/*
 * Turns a descriptor text into a tree of words, calls and brace pairs by recursive descent,
 * without judging names or argument counts. parse_expression runs one Parser over the text; parse
 * reads one expression at the shared cursor pos_ and calls itself for arguments and branches,
 * leaving pos_ one past what it read. The first failure ends the whole parse and names the
 * cursor's position. '#' has no meaning here, so a checksum has to be cut off first.
 */
#include "platform/descriptor/src/expression.h"

#include <fmt/format.h>

#include "platform/descriptor/src/checksum.h"

namespace descriptor {
namespace {

// Taproot trees nest 128 levels; a few more for the calls around them. Deeper text is refused
// before it can exhaust the stack.
constexpr std::size_t kMaxDepth = 160;

bool is_delimiter(char c) {
    return c == '(' || c == ')' || c == '{' || c == '}' || c == ',';
}

class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    std::expected<Expression, Error> parse_all() {
        auto expr = parse(0);
        if (!expr) return expr;
        // parse stops after one complete expression, so leftovers are caught here: in "pk(A))" the
        // second ')' stands at position 5.
        if (pos_ != text_.size()) return unexpected_here();
        return expr;
    }

private:
    std::expected<Expression, Error> parse(std::size_t depth) {
        // The outermost expression has depth 0, so depth 160 still parses and 161 is refused.
        if (depth > kMaxDepth) {
            return std::unexpected(
                Error::at(Error::Kind::InvalidSyntax, pos_, "expressions nested too deeply"));
        }
        Expression expr;
        expr.position = pos_;
        if (peek() == '{') {
            expr.kind = Expression::Kind::Braces;
            ++pos_;
            // Exactly two branches: "{a}" fails at position 2 for want of ',', and "{a,b,c}" at
            // position 4 for want of '}'.
            for (int i = 0; i < 2; ++i) {
                auto branch = parse(depth + 1);
                if (!branch) return branch;
                expr.args.push_back(std::move(*branch));
                const char want = i == 0 ? ',' : '}';
                if (peek() != want) {
                    return std::unexpected(
                        Error::at(Error::Kind::InvalidSyntax, pos_,
                                  fmt::format("expected '{}' in a taproot tree, found {}", want,
                                              found_here())));
                }
                ++pos_;
            }
            expr.end = pos_;
            return expr;
        }
        while (pos_ < text_.size() && !is_delimiter(text_[pos_])) ++pos_;
        expr.name = std::string(text_.substr(expr.position, pos_ - expr.position));
        if (peek() == '(') {
            expr.kind = Expression::Kind::Call;
            if (expr.name.empty()) {
                return std::unexpected(
                    Error::at(Error::Kind::InvalidSyntax, pos_, "'(' without a name before it"));
            }
            ++pos_;
            // An argument is read before ',' or ')' is looked for, so "f(a,)" has two arguments,
            // the last an empty word.
            while (true) {
                auto arg = parse(depth + 1);
                if (!arg) return arg;
                expr.args.push_back(std::move(*arg));
                if (peek() == ',') {
                    ++pos_;
                    continue;
                }
                if (peek() == ')') {
                    ++pos_;
                    break;
                }
                return std::unexpected(
                    Error::at(Error::Kind::InvalidSyntax, pos_,
                              fmt::format("expected ',' or ')' after an argument of {}(), found {}",
                                          expr.name, found_here())));
            }
        }
        expr.end = pos_;
        return expr;
    }

    // The '\0' past the end matches no bracket or comma, so a text that stops early ends in an
    // error branch and is not read beyond its end.
    char peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }

    std::string found_here() const {
        return pos_ < text_.size() ? describe_character(text_[pos_]) : "the end of the text";
    }

    std::unexpected<Error> unexpected_here() const {
        return std::unexpected(Error::at(Error::Kind::InvalidSyntax, pos_,
                                         "unexpected " + found_here() + " after the expression"));
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

}  // namespace

std::expected<Expression, Error> parse_expression(std::string_view text) {
    return Parser(text).parse_all();
}

}  // namespace descriptor
