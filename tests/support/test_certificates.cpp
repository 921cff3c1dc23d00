/*
 * Makes a throwaway certificate authority and a server certificate signed by it, and writes them
 * as PEM files into a temporary directory. TestCertificates::make runs in a fixed order: keys, the
 * CA, the leaf that takes its issuer name and key identifier from the CA, then encoding and files.
 * The helpers return errors as text, mostly with OpenSSL's own reason added, and make stops at the
 * first step reported as failed.
 */
#include "tests/support/test_certificates.hpp"

#include <arpa/inet.h>

#include <fstream>
#include <sstream>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace test_support {
namespace {

struct KeyDeleter {
    void operator()(EVP_PKEY* key) const noexcept { EVP_PKEY_free(key); }
};
struct CertDeleter {
    void operator()(X509* cert) const noexcept { X509_free(cert); }
};
struct ExtDeleter {
    void operator()(X509_EXTENSION* ext) const noexcept { X509_EXTENSION_free(ext); }
};
struct BioDeleter {
    void operator()(BIO* bio) const noexcept { BIO_free(bio); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using Cert = std::unique_ptr<X509, CertDeleter>;

// Takes the oldest entry off OpenSSL's error queue of this thread; with an empty queue nothing
// follows the colon.
std::string openssl_error(std::string what) {
    const unsigned long code = ERR_get_error();
    char text[256] = "";
    if (code != 0) ERR_error_string_n(code, text, sizeof text);
    return what + ": " + text;
}

bool is_ip_literal(const std::string& name) {
    // Sixteen bytes hold an IPv6 address, the larger of the two forms.
    unsigned char buffer[16];
    return inet_pton(AF_INET, name.c_str(), buffer) == 1 || inet_pton(AF_INET6, name.c_str(), buffer) == 1;
}

// The context names issuer and subject because values such as "hash" and "keyid:always" are
// computed from those certificates. X509_add_ext stores a copy, so the extension made here is
// still freed here.
bool add_extension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    std::unique_ptr<X509_EXTENSION, ExtDeleter> ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str()));
    return ext != nullptr && X509_add_ext(cert, ext.get(), -1) == 1;
}

std::expected<Cert, std::string> new_certificate(EVP_PKEY* key, const std::string& common_name, long serial) {
    Cert cert(X509_new());
    if (cert == nullptr) return std::unexpected(openssl_error("X509_new"));
    // The field counts from zero: 2 means X.509 version 3, the one that allows extensions.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    // Valid from an hour ago, so a clock slightly behind still accepts it, until 7 * 24 * 3600 =
    // 604800 seconds from now.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7L * 24 * 3600);
    // Points into the certificate and must not be freed.
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name.c_str()),
                               -1, -1, 0);
    X509_set_pubkey(cert.get(), key);
    return cert;
}

std::expected<std::string, std::string> pem_of(X509* cert) {
    std::unique_ptr<BIO, BioDeleter> bio(BIO_new(BIO_s_mem()));
    if (bio == nullptr || PEM_write_bio_X509(bio.get(), cert) != 1) return std::unexpected(openssl_error("PEM"));
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    // Copied out, because data points into the buffer that goes away with the BIO.
    return std::string(data, static_cast<std::size_t>(size));
}

std::expected<std::string, std::string> pem_of(EVP_PKEY* key) {
    std::unique_ptr<BIO, BioDeleter> bio(BIO_new(BIO_s_mem()));
    // No cipher and no passphrase are given, so the key is written unencrypted.
    if (bio == nullptr || PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1) {
        return std::unexpected(openssl_error("PEM"));
    }
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(size));
}

std::expected<void, std::string> write_file(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // The flush brings out write errors that buffering would hide until the destructor; a failed
    // open shows here too.
    if (!out.flush()) return std::unexpected("cannot write " + path.string());
    return {};
}

}  // namespace

std::expected<TestCertificates, std::string> TestCertificates::make(const std::vector<std::string>& names) {
    if (names.empty()) return std::unexpected(std::string("no names"));
    Key ca_key(EVP_EC_gen("P-256"));
    Key leaf_key(EVP_EC_gen("P-256"));
    if (ca_key == nullptr || leaf_key == nullptr) return std::unexpected(openssl_error("EVP_EC_gen"));

    auto ca = new_certificate(ca_key.get(), "Tavlo test CA", 1);
    if (!ca) return std::unexpected(ca.error());
    // Issuer and subject are the same name, as a self-signed root needs.
    X509_set_issuer_name(ca->get(), X509_get_subject_name(ca->get()));
    // The subject key identifier has to be in place before the leaf is built, whose authority key
    // identifier is copied from it.
    bool ok = add_extension(ca->get(), ca->get(), NID_basic_constraints, "critical,CA:TRUE") &&
              add_extension(ca->get(), ca->get(), NID_key_usage, "critical,keyCertSign,cRLSign") &&
              add_extension(ca->get(), ca->get(), NID_subject_key_identifier, "hash");
    // Signing comes last, since the signature covers the names, the key and the extensions; a
    // later change would break it. X509_sign answers the signature's size, or 0 on failure.
    if (!ok || X509_sign(ca->get(), ca_key.get(), EVP_sha256()) == 0) return std::unexpected(openssl_error("CA"));

    auto leaf = new_certificate(leaf_key.get(), names.front(), 2);
    if (!leaf) return std::unexpected(leaf.error());
    X509_set_issuer_name(leaf->get(), X509_get_subject_name(ca->get()));
    std::string alt_names;
    for (const auto& name : names) {
        if (!alt_names.empty()) alt_names += ",";
        alt_names += (is_ip_literal(name) ? "IP:" : "DNS:") + name;
    }
    ok = add_extension(leaf->get(), ca->get(), NID_basic_constraints, "critical,CA:FALSE") &&
         add_extension(leaf->get(), ca->get(), NID_key_usage, "critical,digitalSignature,keyEncipherment") &&
         add_extension(leaf->get(), ca->get(), NID_ext_key_usage, "serverAuth") &&
         add_extension(leaf->get(), ca->get(), NID_authority_key_identifier, "keyid:always") &&
         add_extension(leaf->get(), ca->get(), NID_subject_alt_name, alt_names);
    if (!ok || X509_sign(leaf->get(), ca_key.get(), EVP_sha256()) == 0) return std::unexpected(openssl_error("leaf"));

    auto ca_pem = pem_of(ca->get());
    auto leaf_pem = pem_of(leaf->get());
    auto key_pem = pem_of(leaf_key.get());
    if (!ca_pem || !leaf_pem || !key_pem) return std::unexpected(std::string("PEM encoding failed"));

    TestCertificates certs{TempDir("tavlo-certs-")};
    certs.ca_file_ = certs.dir_->path() / "ca.pem";
    certs.cert_file_ = certs.dir_->path() / "leaf.pem";
    certs.key_file_ = certs.dir_->path() / "leaf.key";
    certs.ca_pem_ = *ca_pem;
    // The braced list runs all three writes before the first result is looked at.
    for (auto written : {write_file(certs.ca_file_, *ca_pem), write_file(certs.cert_file_, *leaf_pem),
                         write_file(certs.key_file_, *key_pem)}) {
        if (!written) return std::unexpected(written.error());
    }
    return certs;
}

std::expected<void, std::string> TestCertificates::write_bundle_with_system_roots(
    const std::filesystem::path& path) const {
    std::ifstream system("/etc/ssl/certs/ca-certificates.crt", std::ios::binary);
    std::ostringstream bundle;
    // Where the system's bundle cannot be opened the text stays empty, and the file holds just the
    // test CA.
    if (system) bundle << system.rdbuf();
    std::string text = bundle.str();
    // Keeps the CA's BEGIN line from being glued to the bundle's last line.
    if (!text.empty() && text.back() != '\n') text += '\n';
    return write_file(path, text + ca_pem_);
}

}  // namespace test_support
