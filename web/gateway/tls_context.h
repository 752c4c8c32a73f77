#pragma once
// The gateway's TLS: a server context from a certificate file (PEM, the chain after the
// certificate) and its key (PEM), TLS 1.2 or later.
//
//     ssl::context context = make_tls_context("site.pem", "site.key");   // or throws

#include <string>

#include "net.h"

namespace web {

// Throws std::runtime_error with one line naming the file and what is wrong with it: it
// cannot be read, is not PEM, or the key is not the certificate's.
ssl::context make_tls_context(const std::string& certificate_file, const std::string& key_file);

}  // namespace web
