// Receive and change addresses, at a given index or at the first unused one.
#include "platform/base/src/expected.h"
#include "zorv_purse/src/purse.h"

namespace zorv_purse::purse {

std::expected<std::pair<elements::Address, std::uint32_t>, Error> Purse::address_on(
    Chain chain, std::optional<std::uint32_t> index) const {
    const std::uint32_t unused = chain == Chain::External ? cache_->last_unused_external.load()
                                                          : cache_->last_unused_internal.load();
    std::uint32_t at = 0;
    if (!descriptor_.confidential()) {
        if (!index) return std::unexpected(error::UnsupportedWithoutDescriptor{});
        at = *index;
    } else if (!descriptor_.has_wildcard()) {
        // Every index gives the same address; one given would suggest otherwise.
        if (index) return std::unexpected(error::IndexWithoutWildcard{});
        at = unused;
    } else {
        at = index.value_or(unused);
    }
    auto address = VM_TRY(descriptor_.inner_address(at, network_.elements_network(), chain));
    return std::pair{std::move(address), at};
}

std::expected<std::pair<elements::Address, std::uint32_t>, Error> Purse::address(
    std::optional<std::uint32_t> index) const {
    return address_on(Chain::External, index);
}

std::expected<std::pair<elements::Address, std::uint32_t>, Error> Purse::change(
    std::optional<std::uint32_t> index) const {
    return address_on(Chain::Internal, index);
}

}  // namespace zorv_purse::purse
