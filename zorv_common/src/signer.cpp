/*
 * Builds the hardened account path for a purpose and chain: Bip84 on mainnet gives 84'/1776'/0',
 * and off mainnet 84'/1'/0'.
 */
#include "zorv_common/src/signer.h"

#include "platform/base/src/assert.h"

namespace zorv_common::signer {

std::uint32_t purpose_number(AccountPurpose purpose) {
    switch (purpose) {
        case AccountPurpose::Bip84:
            return 84;
        case AccountPurpose::Bip49:
            return 49;
        case AccountPurpose::Bip87:
            return 87;
        case AccountPurpose::Bip86:
            return 86;
    }
    // Reached only by a value outside the four enumerators, such as one made by a cast.
    base::fail("unknown account purpose");
}

bitcoin::DerivationPath account_path(AccountPurpose purpose, bool mainnet) {
    // Dereferenced unchecked because the indexes passed here are small constants, far below the
    // hardened limit of 2^31.
    const auto step = [](std::uint32_t index) { return *bitcoin::ChildNumber::hardened(index); };
    return bitcoin::DerivationPath(
        {step(purpose_number(purpose)), step(mainnet ? 1776 : 1), step(0)});
}

}  // namespace zorv_common::signer
