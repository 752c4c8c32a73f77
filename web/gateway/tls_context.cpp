#include "tls_context.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <openssl/err.h>
#include <openssl/ssl.h>

namespace web {

namespace {

// OpenSSL's first reason for the last failure ("no start line", "key values mismatch"):
// later ones only say which layer passed it on.
std::string openssl_reason()
{
    std::string first;
    while (const unsigned long code = ERR_get_error()) {
        const char* reason = ERR_reason_error_string(code);
        if (first.empty() && reason)
            first = reason;
    }
    return first.empty() ? "OpenSSL gives no reason" : first;
}

// A file that cannot be opened is said so in the system's words, before OpenSSL's.
void check_readable(const std::string& what, const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::runtime_error(what + " " + file + " cannot be read: " + std::strerror(errno));
    std::error_code ignored;
    if (std::filesystem::is_directory(file, ignored))
        throw std::runtime_error(what + " " + file + " is a folder, not a PEM file");
}

}  // namespace

ssl::context make_tls_context(const std::string& certificate_file, const std::string& key_file)
{
    ssl::context context(ssl::context::tls_server);
    context.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                        ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 | ssl::context::single_dh_use);
    if (SSL_CTX_set_min_proto_version(context.native_handle(), TLS1_2_VERSION) != 1)
        throw std::runtime_error("TLS: OpenSSL refuses TLS 1.2 as the lowest version");
    check_readable("the certificate", certificate_file);
    check_readable("the key", key_file);
    // NOTE: OpenSSL's own loaders, not Asio's: Asio's replace the reason with "PEM lib".
    ERR_clear_error();
    if (SSL_CTX_use_certificate_chain_file(context.native_handle(), certificate_file.c_str()) != 1)
        throw std::runtime_error("the certificate " + certificate_file + " is not a PEM certificate (chain) OpenSSL takes: " +
                                 openssl_reason());
    if (SSL_CTX_use_PrivateKey_file(context.native_handle(), key_file.c_str(), SSL_FILETYPE_PEM) != 1)
        throw std::runtime_error("the key " + key_file + " is not a PEM key of the certificate: " + openssl_reason());
    // NOTE: loading the key compares it with the certificate already; asked once more so
    // that a wrong key can never wait for the first browser to be found out.
    if (SSL_CTX_check_private_key(context.native_handle()) != 1)
        throw std::runtime_error("the key " + key_file + " is not the one of the certificate " + certificate_file);
    return context;
}

}  // namespace web
