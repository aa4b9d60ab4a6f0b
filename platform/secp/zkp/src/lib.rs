//! A narrow C ABI over secp256k1-zkp. Everything crosses as byte arrays of fixed, documented
//! lengths; every function returns 1 on success and 0 on bad input, and never unwinds.
//! Exported names start with `vmzkp_` so that they cannot clash with libsecp256k1's.

use secp256k1_zkp::{Generator, PedersenCommitment, Secp256k1, Tag, Tweak};
use std::sync::OnceLock;

fn context() -> &'static Secp256k1<secp256k1_zkp::All> {
    static CONTEXT: OnceLock<Secp256k1<secp256k1_zkp::All>> = OnceLock::new();
    CONTEXT.get_or_init(Secp256k1::new)
}

unsafe fn array32<'a>(p: *const u8) -> &'a [u8; 32] {
    &*(p as *const [u8; 32])
}

unsafe fn array33<'a>(p: *const u8) -> &'a [u8; 33] {
    &*(p as *const [u8; 33])
}

/// Writes to `out33` the asset generator of the 32-byte asset id `asset` blinded by the 32-byte
/// scalar `blinder` (zero gives the unblinded generator). Returns 0 for a scalar out of range.
#[no_mangle]
pub unsafe extern "C" fn vmzkp_generator_blinded(
    asset: *const u8,
    blinder: *const u8,
    out33: *mut u8,
) -> i32 {
    let Ok(tweak) = Tweak::from_slice(array32(blinder)) else { return 0 };
    let generator = Generator::new_blinded(context(), Tag::from(*array32(asset)), tweak);
    std::ptr::copy_nonoverlapping(generator.serialize().as_ptr(), out33, 33);
    1
}

/// Writes to `out33` the Pedersen commitment to `value` with the 32-byte value blinder `blinder`
/// over the 33-byte serialised generator `generator33`. Returns 0 for a bad generator or scalar.
#[no_mangle]
pub unsafe extern "C" fn vmzkp_value_commit(
    value: u64,
    blinder: *const u8,
    generator33: *const u8,
    out33: *mut u8,
) -> i32 {
    let Ok(tweak) = Tweak::from_slice(array32(blinder)) else { return 0 };
    let Ok(generator) = Generator::from_slice(array33(generator33)) else { return 0 };
    let commitment = PedersenCommitment::new(context(), value, tweak, generator);
    std::ptr::copy_nonoverlapping(commitment.serialize().as_ptr(), out33, 33);
    1
}
