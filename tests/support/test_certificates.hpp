#pragma once
// A throw-away certificate authority and one leaf certificate for a list of names, made at
// test time and written as PEM files into a directory of their own (removed with the owner).
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/temp_dir.hpp"

namespace test_support {

class TestCertificates {
public:
    // Each name becomes a subjectAltName: an IP address entry when it is a literal IPv4 or
    // IPv6 address, a DNS entry otherwise (e.g. {"localhost", "127.0.0.1", "app.example"}).
    [[nodiscard]] static std::expected<TestCertificates, std::string> make(const std::vector<std::string>& names);

    [[nodiscard]] const std::filesystem::path& ca_file() const noexcept { return ca_file_; }      // ca.pem
    [[nodiscard]] const std::filesystem::path& cert_file() const noexcept { return cert_file_; }  // leaf.pem
    [[nodiscard]] const std::filesystem::path& key_file() const noexcept { return key_file_; }    // leaf.key
    [[nodiscard]] const std::string& ca_pem() const noexcept { return ca_pem_; }

    // Writes the system's bundle (/etc/ssl/certs/ca-certificates.crt, when readable) followed
    // by this CA into `path`: a file to put in place of the system bundle.
    [[nodiscard]] std::expected<void, std::string> write_bundle_with_system_roots(
        const std::filesystem::path& path) const;

private:
    explicit TestCertificates(TempDir dir) : dir_(std::make_unique<TempDir>(std::move(dir))) {}

    std::unique_ptr<TempDir> dir_;
    std::filesystem::path ca_file_, cert_file_, key_file_;
    std::string ca_pem_;
};

}  // namespace test_support
