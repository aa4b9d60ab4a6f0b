// The confidential descriptors of single-signature accounts, built from a signer's keys.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/bitcoin/src/derivation_path.h"
#include "platform/bitcoin/src/extended_key.h"
#include "platform/bitcoin/src/slip77.h"
#include "zorv_common/src/network.h"
#include "zorv_common/src/signer.h"

namespace zorv_common::descriptor {

// The script of a single-signature account, with its purpose: P2WPKH (84), P2SH-P2WPKH (49) or
// key-path-only P2TR (86).
enum class SinglesigScript { Wpkh, ShWpkh, Tr };

// How the account's outputs are blinded: by the signer's SLIP-77 master blinding key, by a
// random SLIP-77 key, or by a view key derived from the descriptor itself (ELIP-151). A random
// key cannot be built here: it would be lost with the text's caller.
enum class SinglesigBlinding { Slip77, RandomSlip77, Elip151 };

// The account path purpose'/coin'/0' of `script` on `network` (coin 1776 on Liquid, else 1).
bitcoin::DerivationPath singlesig_account_path(SinglesigScript script,
                                               const network::Network& network);

// The blinding key of the text of a single-signature descriptor: "slip77(" and the key's 64
// lowercase hex digits, then ")".
std::string slip77_blinding_text(const bitcoin::MasterBlindingKey& slip77);

// The text of a single-signature descriptor:
// "ct(BLINDING,elwpkh([FINGERPRINT/PATH]XPUB/<0;1>/*))#CHECKSUM", with elsh(wpkh(...)) or
// eltr(...) in place of elwpkh(...) for the other scripts; the path is written with "h";
// BLINDING is a SLIP-77 key's text or "elip151". The error text of the checksum when it cannot
// be made.
std::expected<std::string, std::string> singlesig_text(SinglesigScript script,
                                                       const bitcoin::Fingerprint& master,
                                                       const bitcoin::DerivationPath& path,
                                                       const bitcoin::Xpub& account_key,
                                                       std::string_view blinding);

// The error text of a blinding kind that cannot be built; none for the others.
std::optional<std::string> unsupported_blinding(SinglesigBlinding blinding);

// The descriptor text of the single-signature account of `script` on the signer's network,
// from the signer's master fingerprint, the key at the account path and, for SLIP-77 blinding,
// its SLIP-77 master blinding key; ELIP-151 blinding writes the keyword "elip151", which reads
// as the view key derived from the rest. A failure gives a text: the signer error's debug text,
// or the refusal of the blinding kind.
template <class E>
std::expected<std::string, std::string> singlesig_desc(
    const signer::Signer<E>& signer, SinglesigScript script,
    SinglesigBlinding blinding = SinglesigBlinding::Slip77) {
    const bitcoin::DerivationPath path = singlesig_account_path(script, signer.network());
    auto master = signer.derive_xpub(bitcoin::DerivationPath{});
    if (!master) return std::unexpected(master.error().debug());
    auto account_key = signer.derive_xpub(path);
    if (!account_key) return std::unexpected(account_key.error().debug());
    if (auto refused = unsupported_blinding(blinding)) return std::unexpected(std::move(*refused));
    if (blinding == SinglesigBlinding::Elip151) {
        return singlesig_text(script, master->fingerprint(), path, *account_key, "elip151");
    }
    auto slip77 = signer.slip77_master_blinding_key();
    if (!slip77) return std::unexpected(slip77.error().debug());
    return singlesig_text(script, master->fingerprint(), path, *account_key,
                          slip77_blinding_text(*slip77));
}

}  // namespace zorv_common::descriptor
