/*
 * Builds X.509 certificates with OpenSSL and hands them out as PEM text. The constructor makes a
 * key and a certificate that signs itself, and issue() uses both to sign a certificate over a new
 * key for a server. The two go through the same steps: a bare certificate with serial, dates,
 * subject and public key, then the issuer name, the extensions, and last the signature, which
 * covers everything set before it. The authority's OpenSSL objects live in Keys as long as the
 * Authority does.
 */
#include "testing/support/test_ca/src/test_ca.h"

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace test_ca {

namespace {

// Test set-up that cannot fail on a working OpenSSL; a failure is reported and ends the test.
void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "test CA: %s failed\n", what);
        std::abort();
    }
}

EVP_PKEY* new_key() {
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    check(key != nullptr, "key generation");
    return key;
}

std::string key_pem(EVP_PKEY* key) {
    BIO* bio = BIO_new(BIO_s_mem());
    check(PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
          "writing a key");
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    // The text belongs to the BIO, so it is copied before the BIO is freed.
    std::string pem(data, static_cast<std::size_t>(size));
    BIO_free(bio);
    return pem;
}

std::string certificate_pem(X509* cert) {
    BIO* bio = BIO_new(BIO_s_mem());
    check(PEM_write_bio_X509(bio, cert) == 1, "writing a certificate");
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<std::size_t>(size));
    BIO_free(bio);
    return pem;
}

// The context lets OpenSSL work out values such as "hash" from the subject's key and "keyid" from
// the issuer's certificate, so the subject's public key must already be set.
void add_extension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    check(ext != nullptr, "making an extension");
    check(X509_add_ext(cert, ext, -1) == 1, "adding an extension");
    X509_EXTENSION_free(ext);
}

X509* new_certificate(const std::string& common_name, EVP_PKEY* subject_key) {
    X509* cert = X509_new();
    check(cert != nullptr, "X509_new");
    X509_set_version(cert, X509_VERSION_3);
    unsigned char serial[16];
    check(RAND_bytes(serial, sizeof serial) == 1, "serial number");
    // Clearing the top bit (0xff becomes 0x7f) keeps the DER integer within 16 bytes; otherwise it
    // would need a leading zero byte.
    serial[0] &= 0x7f;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert));
    BN_free(bn);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1,
                               0);
    check(X509_set_pubkey(cert, subject_key) == 1, "setting the public key");
    return cert;
}

}  // namespace

struct Authority::Keys {
    EVP_PKEY* key = nullptr;
    X509* certificate = nullptr;
    ~Keys() {
        X509_free(certificate);
        EVP_PKEY_free(key);
    }
};

Authority::Authority(const std::string& name) : keys_(std::make_unique<Keys>()) {
    keys_->key = new_key();
    X509* cert = new_certificate(name, keys_->key);
    keys_->certificate = cert;
    X509_set_issuer_name(cert, X509_get_subject_name(cert));
    add_extension(cert, cert, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(cert, cert, NID_key_usage, "critical,keyCertSign,cRLSign");
    // issue() depends on this extension: its "keyid:always" takes the identifier from here and
    // fails without one.
    add_extension(cert, cert, NID_subject_key_identifier, "hash");
    check(X509_sign(cert, keys_->key, EVP_sha256()) > 0, "signing the CA certificate");
    certificate_pem_ = test_ca::certificate_pem(cert);
}

Authority::~Authority() = default;

Issued Authority::issue(const std::vector<std::string>& dns_names,
                        const std::vector<std::string>& ip_addresses) const {
    EVP_PKEY* key = new_key();
    // At least one name is needed: with both lists empty, at(0) throws std::out_of_range.
    const std::string common_name = dns_names.empty() ? ip_addresses.at(0) : dns_names.front();
    X509* cert = new_certificate(common_name, key);
    X509_set_issuer_name(cert, X509_get_subject_name(keys_->certificate));
    std::string names;
    for (const auto& dns : dns_names) names += (names.empty() ? "DNS:" : ",DNS:") + dns;
    for (const auto& ip : ip_addresses) names += (names.empty() ? "IP:" : ",IP:") + ip;
    add_extension(cert, keys_->certificate, NID_basic_constraints, "critical,CA:FALSE");
    add_extension(cert, keys_->certificate, NID_key_usage, "critical,digitalSignature");
    add_extension(cert, keys_->certificate, NID_ext_key_usage, "serverAuth");
    add_extension(cert, keys_->certificate, NID_subject_alt_name, names);
    add_extension(cert, keys_->certificate, NID_authority_key_identifier, "keyid:always");
    check(X509_sign(cert, keys_->key, EVP_sha256()) > 0, "signing a server certificate");
    Issued issued{test_ca::certificate_pem(cert), key_pem(key)};
    X509_free(cert);
    EVP_PKEY_free(key);
    return issued;
}

}  // namespace test_ca
