// The process-wide contexts of the two curve libraries. Only the curve layer's own sources use
// this header; no other component calls either library.
#pragma once

struct secp256k1_context_struct;

namespace secp::detail {

// libsecp256k1's context, created and randomised on first use by any thread, then only read.
const secp256k1_context_struct* context();

// Makes sure the binding crate's context exists (created and randomised on first use); every
// call into the crate comes after this.
void ensure_zkp_context();

}  // namespace secp::detail
