//! A narrow C ABI over secp256k1-zkp for confidential transactions. Everything crosses as byte
//! arrays of fixed, documented lengths (generators and commitments in their 33-byte serialised
//! form, scalars as 32 big-endian bytes); every function returns 1 on success and 0 on bad input,
//! and never unwinds. Exported names start with `vmzkp_` so that they cannot clash with
//! libsecp256k1's.
//!
//! The library aborts the process when one of its argument checks fails, so every argument that
//! outside bytes can influence (counts, lengths, ranges) is checked here first.

use secp256k1_zkp::ffi::{self, CPtr, Context, PedersenCommitment, Tag};
use secp256k1_zkp::{All, Secp256k1};
use std::sync::OnceLock;

/// A parsed generator: the library keeps generators in the layout of its public keys.
type Generator = ffi::PublicKey;

const MAX_SURJECTION_INPUTS: usize = 256;
const SURJECTION_INPUTS_TO_USE: usize = 3;
const SURJECTION_MAX_ITERATIONS: usize = 100;
const RANGEPROOF_MESSAGE_CAPACITY: usize = 4096;

static CONTEXT: OnceLock<Secp256k1<All>> = OnceLock::new();

fn context() -> *const Context {
    CONTEXT
        .get()
        .expect("vmzkp_context_init runs before any other call")
        .ctx()
        .as_ptr()
}

unsafe fn array32<'a>(p: *const u8) -> &'a [u8; 32] {
    &*(p as *const [u8; 32])
}

/// A slice over `len` bytes at `p`; C++ passes a null pointer for an empty buffer.
unsafe fn bytes<'a>(p: *const u8, len: usize) -> &'a [u8] {
    if len == 0 {
        &[]
    } else {
        std::slice::from_raw_parts(p, len)
    }
}

unsafe fn parse_generator(p: *const u8) -> Option<Generator> {
    let mut out = Generator::new();
    (ffi::secp256k1_generator_parse(context(), &mut out, p) == 1).then_some(out)
}

unsafe fn parse_commitment(p: *const u8) -> Option<PedersenCommitment> {
    let mut out = PedersenCommitment::new();
    (ffi::secp256k1_pedersen_commitment_parse(context(), &mut out, p) == 1).then_some(out)
}

unsafe fn write_generator(generator: &Generator, out33: *mut u8) -> i32 {
    ffi::secp256k1_generator_serialize(context(), out33, generator)
}

/// Creates the process-wide context and randomises it with the 32 bytes at `seed32`. Later
/// calls keep the first context. Must run before any other function of this library.
#[no_mangle]
pub unsafe extern "C" fn vmzkp_context_init(seed32: *const u8) -> i32 {
    let seed = *array32(seed32);
    CONTEXT.get_or_init(|| {
        let mut context = Secp256k1::new();
        context.seeded_randomize(&seed);
        context
    });
    1
}

/// Returns 1 when the 33 bytes at `generator33` are a valid serialised asset generator.
#[no_mangle]
pub unsafe extern "C" fn vmzkp_generator_valid(generator33: *const u8) -> i32 {
    parse_generator(generator33).is_some() as i32
}

/// Writes to `out33` the asset generator of the 32-byte asset id `asset` blinded by the 32-byte
/// scalar `blinder` (zero gives the unblinded generator). Returns 0 for a scalar out of range.
#[no_mangle]
pub unsafe extern "C" fn vmzkp_generator_blinded(
    asset: *const u8,
    blinder: *const u8,
    out33: *mut u8,
) -> i32 {
    let mut generator = Generator::new();
    if ffi::secp256k1_generator_generate_blinded(context(), &mut generator, asset, blinder) != 1 {
        return 0;
    }
    write_generator(&generator, out33)
}

/// Returns 1 when the 33 bytes at `commitment33` are a valid serialised Pedersen commitment.
#[no_mangle]
pub unsafe extern "C" fn vmzkp_commitment_valid(commitment33: *const u8) -> i32 {
    parse_commitment(commitment33).is_some() as i32
}

/// Writes to `out33` the Pedersen commitment to `value` with the 32-byte value blinder `blinder`
/// over the 33-byte serialised generator `generator33`. Returns 0 for a bad generator or scalar,
/// or when the commitment would be the point at infinity (zero value with a zero blinder).
#[no_mangle]
pub unsafe extern "C" fn vmzkp_value_commit(
    value: u64,
    blinder: *const u8,
    generator33: *const u8,
    out33: *mut u8,
) -> i32 {
    let Some(generator) = parse_generator(generator33) else { return 0 };
    let mut commitment = PedersenCommitment::new();
    if ffi::secp256k1_pedersen_commit(context(), &mut commitment, blinder, value, &generator) != 1 {
        return 0;
    }
    ffi::secp256k1_pedersen_commitment_serialize(context(), out33, &commitment)
}

/// Computes into `out32` the value blinder of the last of `n_total` commitments that makes the
/// first `n_inputs` of them sum to the others. `values` and `asset_blinders` (32 bytes each) hold
/// `n_total` entries, `value_blinders` the `n_total - 1` known ones. Needs `n_inputs < n_total`.
#[no_mangle]
pub unsafe extern "C" fn vmzkp_blind_sum(
    values: *const u64,
    asset_blinders: *const u8,
    value_blinders: *const u8,
    n_total: usize,
    n_inputs: usize,
    out32: *mut u8,
) -> i32 {
    if n_total == 0 || n_inputs >= n_total {
        return 0;
    }
    let mut known = bytes(value_blinders, (n_total - 1) * 32).to_vec();
    known.extend_from_slice(&[0u8; 32]);
    let generator_ptrs: Vec<*const u8> = (0..n_total).map(|i| asset_blinders.add(i * 32)).collect();
    let blinder_ptrs: Vec<*mut u8> = (0..n_total).map(|i| known.as_mut_ptr().add(i * 32)).collect();
    let ok = ffi::secp256k1_pedersen_blind_generator_blind_sum(
        context(),
        values,
        generator_ptrs.as_ptr(),
        blinder_ptrs.as_ptr(),
        n_total,
        n_inputs,
    );
    if ok == 1 {
        std::ptr::copy_nonoverlapping(known.as_ptr().add((n_total - 1) * 32), out32, 32);
    }
    known.fill(0);
    ok
}

/// Returns 1 when the `n_positive` commitments at `positive` (33 bytes each) sum to the
/// `n_negative` ones at `negative`. Any malformed commitment gives 0.
#[no_mangle]
pub unsafe extern "C" fn vmzkp_commitments_balance(
    positive: *const u8,
    n_positive: usize,
    negative: *const u8,
    n_negative: usize,
) -> i32 {
    let parse_all = |p: *const u8, n: usize| -> Option<Vec<PedersenCommitment>> {
        (0..n).map(|i| parse_commitment(p.add(i * 33))).collect()
    };
    let Some(positive) = parse_all(positive, n_positive) else { return 0 };
    let Some(negative) = parse_all(negative, n_negative) else { return 0 };
    let positive_refs: Vec<&PedersenCommitment> = positive.iter().collect();
    let negative_refs: Vec<&PedersenCommitment> = negative.iter().collect();
    ffi::secp256k1_pedersen_verify_tally(
        context(),
        positive_refs.as_ptr(),
        positive_refs.len(),
        negative_refs.as_ptr(),
        negative_refs.len(),
    )
}

/// What a range proof is about: the commitment, its generator and the bytes the proof covers.
struct ProofSubject<'a> {
    commitment: PedersenCommitment,
    generator: Generator,
    extra: &'a [u8],
}

unsafe fn proof_subject<'a>(
    commitment33: *const u8,
    generator33: *const u8,
    extra: *const u8,
    extra_len: usize,
) -> Option<ProofSubject<'a>> {
    Some(ProofSubject {
        commitment: parse_commitment(commitment33)?,
        generator: parse_generator(generator33)?,
        extra: bytes(extra, extra_len),
    })
}

/// Reads the public header of the range proof of `len` bytes at `proof`: its exponent (-1 for
/// an exact value), mantissa bits and proven range. Returns 0 for bytes that are no range proof.
#[no_mangle]
pub unsafe extern "C" fn vmzkp_rangeproof_info(
    proof: *const u8,
    len: usize,
    exp: *mut i32,
    mantissa: *mut i32,
    min_value: *mut u64,
    max_value: *mut u64,
) -> i32 {
    if len == 0 {
        return 0;
    }
    ffi::secp256k1_rangeproof_info(context(), exp, mantissa, min_value, max_value, proof, len)
}

/// Writes to `proof_out` (capacity `*proof_len`, at most 5134 bytes needed) a range proof that
/// the commitment `commitment33` over `generator33`, made with `value` and the value blinder
/// `blinder32`, lies in the range that `min_value`, `exp` (-1 to 18) and `min_bits` (0 to 64)
/// describe; `nonce32` seeds it and lets its holder rewind `message` out of it. `extra` is
/// covered by the proof. Sets `*proof_len` to the length written.
#[no_mangle]
pub unsafe extern "C" fn vmzkp_rangeproof_sign(
    proof_out: *mut u8,
    proof_len: *mut usize,
    min_value: u64,
    commitment33: *const u8,
    blinder32: *const u8,
    nonce32: *const u8,
    exp: i32,
    min_bits: i32,
    value: u64,
    message: *const u8,
    message_len: usize,
    extra: *const u8,
    extra_len: usize,
    generator33: *const u8,
) -> i32 {
    let Some(subject) = proof_subject(commitment33, generator33, extra, extra_len) else {
        return 0;
    };
    let message = bytes(message, message_len);
    ffi::secp256k1_rangeproof_sign(
        context(),
        proof_out,
        proof_len,
        min_value,
        &subject.commitment,
        blinder32,
        nonce32,
        exp,
        min_bits,
        value,
        message.as_ptr(),
        message.len(),
        subject.extra.as_ptr(),
        subject.extra.len(),
        &subject.generator,
    )
}

/// Verifies the range proof of `len` bytes at `proof` over the commitment `commitment33`, the
/// covered bytes `extra` and the generator `generator33`; writes the proven range.
#[no_mangle]
pub unsafe extern "C" fn vmzkp_rangeproof_verify(
    min_value: *mut u64,
    max_value: *mut u64,
    commitment33: *const u8,
    proof: *const u8,
    len: usize,
    extra: *const u8,
    extra_len: usize,
    generator33: *const u8,
) -> i32 {
    if len == 0 {
        return 0;
    }
    let Some(subject) = proof_subject(commitment33, generator33, extra, extra_len) else {
        return 0;
    };
    ffi::secp256k1_rangeproof_verify(
        context(),
        &mut *min_value,
        &mut *max_value,
        &subject.commitment,
        proof,
        len,
        subject.extra.as_ptr(),
        subject.extra.len(),
        &subject.generator,
    )
}

/// Verifies the range proof at `proof` as `vmzkp_rangeproof_verify` does and opens it with
/// `nonce32`: writes the committed value, its 32-byte value blinder, the embedded message into
/// `message_out` (4096 bytes; `*message_len` is set to the length recovered, zero-padded past
/// what the prover embedded) and the proven range. A wrong nonce gives 0.
#[no_mangle]
pub unsafe extern "C" fn vmzkp_rangeproof_rewind(
    value_out: *mut u64,
    blinder_out32: *mut u8,
    message_out: *mut u8,
    message_len: *mut usize,
    min_value: *mut u64,
    max_value: *mut u64,
    nonce32: *const u8,
    commitment33: *const u8,
    proof: *const u8,
    len: usize,
    extra: *const u8,
    extra_len: usize,
    generator33: *const u8,
) -> i32 {
    if len == 0 {
        return 0;
    }
    let Some(subject) = proof_subject(commitment33, generator33, extra, extra_len) else {
        return 0;
    };
    *message_len = RANGEPROOF_MESSAGE_CAPACITY;
    ffi::secp256k1_rangeproof_rewind(
        context(),
        blinder_out32,
        value_out,
        message_out,
        message_len,
        nonce32,
        min_value,
        max_value,
        &subject.commitment,
        proof,
        len,
        subject.extra.as_ptr(),
        subject.extra.len(),
        &subject.generator,
    )
}

unsafe fn parse_surjection(proof: *const u8, len: usize) -> Option<Box<ffi::SurjectionProof>> {
    if len == 0 {
        return None;
    }
    let mut out = Box::new(ffi::SurjectionProof::new());
    (ffi::secp256k1_surjectionproof_parse(context(), &mut *out, proof, len) == 1).then_some(out)
}

/// Checks the surjection proof of `len` bytes at `proof` for well-formedness and writes the
/// number of inputs it is over and the number it uses.
#[no_mangle]
pub unsafe extern "C" fn vmzkp_surjectionproof_parse(
    proof: *const u8,
    len: usize,
    n_inputs: *mut usize,
    n_used: *mut usize,
) -> i32 {
    let Some(parsed) = parse_surjection(proof, len) else { return 0 };
    *n_inputs = parsed.n_inputs;
    *n_used = parsed.used_inputs.iter().map(|b| b.count_ones() as usize).sum();
    1
}

/// Writes to `proof_out` (capacity `*proof_len`, at most 8258 bytes needed) a proof that the
/// output generator of asset `target_asset32` blinded by `target_blinder32` is one of the `n`
/// domain entries, each an asset id (`domain_assets`, 32 bytes), its generator
/// (`domain_generators`, 33 bytes) and that generator's blinder (`domain_blinders`, 32 bytes).
/// `seed32` drives the choice of the decoy inputs. Fails when the target asset is not in the
/// domain, when a domain generator equals the output generator, or for more than 256 entries.
#[no_mangle]
pub unsafe extern "C" fn vmzkp_surjectionproof_generate(
    proof_out: *mut u8,
    proof_len: *mut usize,
    domain_assets: *const u8,
    domain_generators: *const u8,
    domain_blinders: *const u8,
    n: usize,
    target_asset32: *const u8,
    target_blinder32: *const u8,
    seed32: *const u8,
) -> i32 {
    if n == 0 || n > MAX_SURJECTION_INPUTS {
        return 0;
    }
    let tags: Vec<Tag> = (0..n).map(|i| Tag::from(*array32(domain_assets.add(i * 32)))).collect();
    let Some(generators) = (0..n)
        .map(|i| parse_generator(domain_generators.add(i * 33)))
        .collect::<Option<Vec<Generator>>>()
    else {
        return 0;
    };
    let target_tag = Tag::from(*array32(target_asset32));
    let mut target = Generator::new();
    if ffi::secp256k1_generator_generate_blinded(
        context(),
        &mut target,
        target_tag.as_c_ptr(),
        target_blinder32,
    ) != 1
    {
        return 0;
    }

    let mut proof = Box::new(ffi::SurjectionProof::new());
    let mut input_index = 0usize;
    if ffi::secp256k1_surjectionproof_initialize(
        context(),
        &mut *proof,
        &mut input_index,
        tags.as_ptr(),
        n,
        n.min(SURJECTION_INPUTS_TO_USE),
        &target_tag,
        SURJECTION_MAX_ITERATIONS,
        seed32,
    ) == 0
        || input_index >= n
    {
        return 0;
    }
    if ffi::secp256k1_surjectionproof_generate(
        context(),
        &mut *proof,
        generators.as_ptr(),
        n,
        &target,
        input_index,
        domain_blinders.add(input_index * 32),
        target_blinder32,
    ) != 1
    {
        return 0;
    }
    if ffi::secp256k1_surjectionproof_serialized_size(context(), &*proof) > *proof_len {
        return 0;
    }
    ffi::secp256k1_surjectionproof_serialize(context(), proof_out, proof_len, &*proof)
}

/// Verifies the surjection proof of `len` bytes at `proof`: the generator `target33` is one of
/// the `n` generators at `domain_generators` (33 bytes each), in that order.
#[no_mangle]
pub unsafe extern "C" fn vmzkp_surjectionproof_verify(
    proof: *const u8,
    len: usize,
    domain_generators: *const u8,
    n: usize,
    target33: *const u8,
) -> i32 {
    if n == 0 || n > MAX_SURJECTION_INPUTS {
        return 0;
    }
    let Some(parsed) = parse_surjection(proof, len) else { return 0 };
    let Some(generators) = (0..n)
        .map(|i| parse_generator(domain_generators.add(i * 33)))
        .collect::<Option<Vec<Generator>>>()
    else {
        return 0;
    };
    let Some(target) = parse_generator(target33) else { return 0 };
    ffi::secp256k1_surjectionproof_verify(context(), &*parsed, generators.as_ptr(), n, &target)
}
