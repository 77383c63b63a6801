#include "relay/ca_bundle.h"
#include "relay_fixture.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace diraz::relay::testing {
namespace {

// These deleters let unique_ptr free the OpenSSL objects on every return path.
struct X509Deleter {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ExtensionDeleter {
    void operator()(X509_EXTENSION* extension) const { X509_EXTENSION_free(extension); }
};

// A self-signed certificate for 127.0.0.1, written as PEM files into `folder`.
void write_self_signed(const std::filesystem::path& folder) {
    std::unique_ptr<EVP_PKEY, KeyDeleter> key(EVP_EC_gen("P-256"));
    std::unique_ptr<X509, X509Deleter> certificate(X509_new());
    // The value 2 means X.509 version 3, which the extensions added below require.
    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 1);
    // The certificate is valid from one hour before now until one hour after, so a small clock
    // difference cannot make it not yet valid.
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 3600);
    X509_set_pubkey(certificate.get(), key.get());
    X509_NAME* name = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("relay test"),
                               -1, -1, 0);
    X509_set_issuer_name(certificate.get(), name);
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // Passing the certificate as both issuer and subject lets the extensions be built against the
    // certificate itself.
    X509V3_set_ctx(&context, certificate.get(), certificate.get(), nullptr, nullptr, 0);
    for (auto [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1"},
                              std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
        std::unique_ptr<X509_EXTENSION, ExtensionDeleter> extension(
            X509V3_EXT_conf_nid(nullptr, &context, nid, value));
        X509_add_ext(certificate.get(), extension.get(), -1);
    }
    X509_sign(certificate.get(), key.get(), EVP_sha256());

    FILE* certificate_file = std::fopen((folder / "cert.pem").c_str(), "w");
    PEM_write_X509(certificate_file, certificate.get());
    std::fclose(certificate_file);
    FILE* key_file = std::fopen((folder / "key.pem").c_str(), "w");
    PEM_write_PrivateKey(key_file, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(key_file);
}

class TemporaryFolder {
  public:
    // mkdtemp creates the folder and rewrites the XXXXXX in place, so the pattern buffer must be
    // writable.
    TemporaryFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "relay-tls-XXXXXX").string();
        m_path = mkdtemp(pattern.data());
    }
    // remove_all also deletes the generated key and certificate inside the folder.
    ~TemporaryFolder() { std::filesystem::remove_all(m_path); }
    const std::filesystem::path& path() const { return m_path; }

  private:
    std::filesystem::path m_path;
};

// Points OpenSSL's default trust locations at a file for the test's duration.
class ScopedEnvironment {
  public:
    // Records whether the variable was already set, so the destructor can either put the old value
    // back or unset it.
    ScopedEnvironment(const char* name, const std::string& value) : m_name(name) {
        if (const char* old = std::getenv(name))
            m_old = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnvironment() {
        if (m_old)
            setenv(m_name, m_old->c_str(), 1);
        else
            unsetenv(m_name);
    }

  private:
    const char* m_name;
    std::optional<std::string> m_old;
};

TEST(RelayTls, BuiltInBundleHoldsTheRootAuthorities) {
    std::string_view bundle = built_in_ca_bundle();
    std::size_t certificates = 0;
    // Counts the BEGIN markers. ++at moves past each match so the same marker is not found again.
    for (std::size_t at = 0; (at = bundle.find("-----BEGIN CERTIFICATE-----", at)) != std::string_view::npos;
         ++at)
        ++certificates;
    // Debian's set holds well over a hundred roots; a handful means the wrong file was embedded.
    EXPECT_GT(certificates, 100u);
    EXPECT_TRUE(bundle.ends_with("-----END CERTIFICATE-----\n"));
}

TEST(RelayTls, CertificateOutsideTheBuiltInSetIsRefused) {
    TemporaryFolder folder;
    write_self_signed(folder.path());
    std::string certificate = (folder.path() / "cert.pem").string();
    httplib::SSLServer server(certificate.c_str(), (folder.path() / "key.pem").c_str());
    ASSERT_TRUE(server.is_valid());
    server.Get(".*", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("{}", "application/json");
    });
    // bind_to_any_port returns a free port it chose. listen_after_bind blocks, so it runs on its
    // own thread until stop() is called below.
    int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });
    std::string url = "https://127.0.0.1:" + std::to_string(port) + "/public/apps/x";

    // A client that trusts the certificate reaches the server...
    {
        std::unique_ptr<CURL, void (*)(CURL*)> control(curl_easy_init(), curl_easy_cleanup);
        curl_easy_setopt(control.get(), CURLOPT_URL, url.c_str());
        curl_easy_setopt(control.get(), CURLOPT_CAINFO, certificate.c_str());
        // The write callback throws away the body by reporting every byte as handled.
        curl_easy_setopt(
            control.get(), CURLOPT_WRITEFUNCTION,
            +[](char*, std::size_t size, std::size_t count, void*) { return size * count; });
        ASSERT_EQ(curl_easy_perform(control.get()), CURLE_OK);
    }

    // ...but the relay does not, even when the machine's default trust
    // locations name that certificate.
    {
        // Both variables name the test certificate, and these are the default places OpenSSL looks
        // for trust. A failed handshake here shows the relay does not use them.
        ScopedEnvironment file("SSL_CERT_FILE", certificate);
        ScopedEnvironment directory("SSL_CERT_DIR", folder.path().string());
        auto client = make_client();
        EXPECT_EQ(outcome(client->centre_call_blocking(request("GET", url))), "network");
        EXPECT_EQ(outcome(client->media_fetch_blocking(url)), "media_unavailable");
    }
    // stop() makes listen_after_bind return, so the serving thread can be joined.
    server.stop();
    serving.join();
}

} // namespace
} // namespace diraz::relay::testing
