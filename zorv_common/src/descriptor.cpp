/*
 * Builds the output descriptor text of a single-signature account in pieces that singlesig_desc in
 * the header joins. The script kind selects both the account path and the wrapper around the key,
 * so the two must agree for each kind. The blinding part arrives as finished text and is inserted
 * as it stands, and the checksum comes last because it covers everything before it.
 */
#include "zorv_common/src/descriptor.h"

#include <fmt/format.h>

#include "platform/base/src/assert.h"
#include "platform/base/src/hex.h"
#include "platform/descriptor/src/checksum.h"

namespace zorv_common::descriptor {
namespace {

signer::AccountPurpose purpose_of(SinglesigScript script) {
    switch (script) {
        case SinglesigScript::Wpkh:
            return signer::AccountPurpose::Bip84;
        case SinglesigScript::ShWpkh:
            return signer::AccountPurpose::Bip49;
        case SinglesigScript::Tr:
            return signer::AccountPurpose::Bip86;
    }
    // Each enumerator returns above, so only a value cast from outside the enumeration gets here.
    base::fail("unknown single-signature script");
}

// The text on either side of the key expression. The "(" after head and its matching ")" belong to
// the format string in singlesig_text, so tail closes only what head itself opened: nothing for
// "elwpkh", one ")" for "elsh(wpkh".
struct ScriptFrame {
    std::string_view head;
    std::string_view tail;
};

ScriptFrame frame_of(SinglesigScript script) {
    switch (script) {
        case SinglesigScript::Wpkh:
            return {"elwpkh", ""};
        case SinglesigScript::ShWpkh:
            return {"elsh(wpkh", ")"};
        case SinglesigScript::Tr:
            return {"eltr", ""};
    }
    base::fail("unknown single-signature script");
}

}  // namespace

bitcoin::DerivationPath singlesig_account_path(SinglesigScript script,
                                               const network::Network& network) {
    // Only mainnet or not counts here, so all other networks share one path per script.
    return signer::account_path(purpose_of(script), network.is_mainnet());
}

std::string slip77_blinding_text(const bitcoin::MasterBlindingKey& slip77) {
    // The result holds the key in clear hex, so this string and a descriptor built from it need
    // the same secrecy as the key.
    return fmt::format("slip77({})", base::to_hex(slip77.key.expose().span()));
}

std::expected<std::string, std::string> singlesig_text(SinglesigScript script,
                                                       const bitcoin::Fingerprint& master,
                                                       const bitcoin::DerivationPath& path,
                                                       const bitcoin::Xpub& account_key,
                                                       std::string_view blinding) {
    const auto [head, tail] = frame_of(script);
    // For ShWpkh this ends in ")))": one from the format for wpkh, one from tail for elsh, one for
    // ct.
    const std::string body =
        fmt::format("ct({},{}([{}/{}]{}/<0;1>/*){})", blinding, head, master.to_string(),
                    path.to_string(bitcoin::HardenedMark::H), account_key.to_string(), tail);
    // The leading :: is needed, since a bare descriptor would name the enclosing namespace.
    auto checksum = ::descriptor::checksum(body);
    if (!checksum) return std::unexpected(checksum.error().what());
    return fmt::format("{}#{}", body, *checksum);
}

std::optional<std::string> unsupported_blinding(SinglesigBlinding blinding) {
    switch (blinding) {
        case SinglesigBlinding::Slip77:
        case SinglesigBlinding::Elip151:
            return std::nullopt;
        case SinglesigBlinding::RandomSlip77:
            return "Random slip77 key not supported in singlesig descriptor generation";
    }
    base::fail("unknown blinding kind");
}

}  // namespace zorv_common::descriptor
