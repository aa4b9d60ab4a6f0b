// A certificate authority made up when a test runs, and server certificates signed by it: TLS
// tests install its certificate as the trust anchor and give a fake server the issued pair.
// Nothing here is a secret worth keeping; keys live in memory only.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace test_ca {

// A server certificate with its private key, in PEM.
struct Issued {
    std::string certificate_pem;
    std::string private_key_pem;
};

class Authority {
public:
    // Generates a P-256 key and a self-signed CA certificate valid from an hour ago for a day.
    explicit Authority(const std::string& name = "Test CA");
    ~Authority();
    Authority(const Authority&) = delete;
    Authority& operator=(const Authority&) = delete;

    const std::string& certificate_pem() const { return certificate_pem_; }

    // A certificate for a TLS server known by `dns_names` and `ip_addresses` (its subject
    // alternative names), signed by this authority.
    Issued issue(const std::vector<std::string>& dns_names,
                 const std::vector<std::string>& ip_addresses = {}) const;

private:
    struct Keys;
    std::unique_ptr<Keys> keys_;
    std::string certificate_pem_;
};

}  // namespace test_ca
