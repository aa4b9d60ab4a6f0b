// Bitcoin addresses: base58 P2PKH and P2SH, and segwit (bech32 for version 0, bech32m for
// versions 1 to 16), each turned into the output script it pays and back.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/bitcoin/src/error.h"
#include "platform/bitcoin/src/network.h"
#include "platform/bitcoin/src/script.h"

namespace bitcoin {

class Address {
public:
    // An address of any of the networks. Fails with InvalidAddress for a text that decodes as
    // neither form, a base58 version or segwit prefix of no Bitcoin network, or a bad length.
    static std::expected<Address, Error> parse(std::string_view text);
    // As above, and WrongNetwork when the address is not valid for `network`.
    static std::expected<Address, Error> parse(std::string_view text, Network network);
    // The address that pays `script` on `network`, if the script has an address form.
    static std::optional<Address> from_script(const Script& script, Network network);

    const Script& script_pubkey() const { return script_; }
    // Base58 addresses are valid on every test network alike; segwit ones by their prefix.
    bool is_valid_for(Network network) const;
    // The text, segwit ones in lower case.
    const std::string& to_string() const { return text_; }

    friend bool operator==(const Address&, const Address&) = default;

private:
    Address(Script script, std::string text, bool segwit, NetworkKind kind, std::string hrp)
        : script_(std::move(script)),
          text_(std::move(text)),
          segwit_(segwit),
          kind_(kind),
          hrp_(std::move(hrp)) {}

    Script script_;
    std::string text_;
    bool segwit_;
    NetworkKind kind_;  // of a base58 address
    std::string hrp_;   // of a segwit address
};

}  // namespace bitcoin
