// The C ABI of the zkp binding crate (platform/secp/zkp). Generators and commitments cross in
// their 33-byte serialised form, scalars as 32 big-endian bytes; every function returns 1 on
// success and 0 on bad input. vmzkp_context_init must run before any other function. Only the
// curve layer's own sources include this header.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// Creates the crate's context and randomises it with `seed32`; later calls keep the first one.
int vmzkp_context_init(const std::uint8_t* seed32);

// 1 when `generator33` is a valid serialised asset generator.
int vmzkp_generator_valid(const std::uint8_t* generator33);

// Asset generator of the 32-byte `asset` blinded by the scalar `blinder` (zero: unblinded).
int vmzkp_generator_blinded(const std::uint8_t* asset, const std::uint8_t* blinder,
                            std::uint8_t* out33);

// 1 when `commitment33` is a valid serialised Pedersen commitment.
int vmzkp_commitment_valid(const std::uint8_t* commitment33);

// Pedersen commitment to `value` with the scalar `blinder` over `generator33`.
int vmzkp_value_commit(std::uint64_t value, const std::uint8_t* blinder,
                       const std::uint8_t* generator33, std::uint8_t* out33);

// The value blinder of the last of `n_total` commitments that balances the first `n_inputs`
// against the rest. `values` and `asset_blinders` hold n_total entries, `value_blinders` the
// n_total - 1 known ones (32 bytes each). Needs n_inputs < n_total.
int vmzkp_blind_sum(const std::uint64_t* values, const std::uint8_t* asset_blinders,
                    const std::uint8_t* value_blinders, std::size_t n_total, std::size_t n_inputs,
                    std::uint8_t* out32);

// 1 when the `n_positive` commitments (33 bytes each) sum to the `n_negative` ones.
int vmzkp_commitments_balance(const std::uint8_t* positive, std::size_t n_positive,
                              const std::uint8_t* negative, std::size_t n_negative);

// The public header of a range proof: exponent (-1: exact value), mantissa bits, range.
int vmzkp_rangeproof_info(const std::uint8_t* proof, std::size_t len, int* exp, int* mantissa,
                          std::uint64_t* min_value, std::uint64_t* max_value);

// Range proof of `commitment33` (made with `value` and `blinder32` over `generator33`) into
// `proof_out` of capacity `*proof_len` (5134 bytes always suffice); sets `*proof_len`.
int vmzkp_rangeproof_sign(std::uint8_t* proof_out, std::size_t* proof_len, std::uint64_t min_value,
                          const std::uint8_t* commitment33, const std::uint8_t* blinder32,
                          const std::uint8_t* nonce32, int exp, int min_bits, std::uint64_t value,
                          const std::uint8_t* message, std::size_t message_len,
                          const std::uint8_t* extra, std::size_t extra_len,
                          const std::uint8_t* generator33);

// Verifies a range proof and writes its proven range.
int vmzkp_rangeproof_verify(std::uint64_t* min_value, std::uint64_t* max_value,
                            const std::uint8_t* commitment33, const std::uint8_t* proof,
                            std::size_t len, const std::uint8_t* extra, std::size_t extra_len,
                            const std::uint8_t* generator33);

// Verifies a range proof and opens it with `nonce32`: value, value blinder, the message into a
// 4096-byte `message_out` (length in `*message_len`, zero-padded) and the proven range.
int vmzkp_rangeproof_rewind(std::uint64_t* value_out, std::uint8_t* blinder_out32,
                            std::uint8_t* message_out, std::size_t* message_len,
                            std::uint64_t* min_value, std::uint64_t* max_value,
                            const std::uint8_t* nonce32, const std::uint8_t* commitment33,
                            const std::uint8_t* proof, std::size_t len, const std::uint8_t* extra,
                            std::size_t extra_len, const std::uint8_t* generator33);

// Checks a serialised surjection proof; writes its input count and used-input count.
int vmzkp_surjectionproof_parse(const std::uint8_t* proof, std::size_t len, std::size_t* n_inputs,
                                std::size_t* n_used);

// Surjection proof that `target_asset32` blinded by `target_blinder32` is among the `n` domain
// entries (asset 32, generator 33, blinder 32 bytes each) into `proof_out` of capacity
// `*proof_len` (8258 bytes always suffice); `seed32` picks the decoys.
int vmzkp_surjectionproof_generate(std::uint8_t* proof_out, std::size_t* proof_len,
                                   const std::uint8_t* domain_assets,
                                   const std::uint8_t* domain_generators,
                                   const std::uint8_t* domain_blinders, std::size_t n,
                                   const std::uint8_t* target_asset32,
                                   const std::uint8_t* target_blinder32,
                                   const std::uint8_t* seed32);

// Verifies that `target33` is one of the `n` generators (33 bytes each), in that order.
int vmzkp_surjectionproof_verify(const std::uint8_t* proof, std::size_t len,
                                 const std::uint8_t* domain_generators, std::size_t n,
                                 const std::uint8_t* target33);
}
