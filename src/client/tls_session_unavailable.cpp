// A build without a TLS engine (the Windows builds: Debian has no OpenSSL for MinGW).

#include "client/tls_session.h"

#include "rtserver/client/server_under_test.h"

namespace rt::client {

bool tls_available()
{
    return false;
}

std::unique_ptr<TlsSession> TlsSession::start(platform::sockets::Socket, const TlsSettings&, Deadline)
{
    throw HarnessError(kNoTlsInThisBuild);
}

}  // namespace rt::client
