#pragma once
// TLS for rtterminal: the PEM files of its command line made into Qt's configuration for a
// client that trusts the given CA alone and shows its own certificate when it has one.

#include <QSslConfiguration>
#include <QString>

namespace terminal {

struct TlsFiles {
    QString ca_file;           // the only CA the server's certificate may come from
    QString certificate_file;  // the terminal's certificate; empty for none
    QString key_file;          // its unencrypted private key; empty: in certificate_file
};

struct TlsSetup {
    QSslConfiguration configuration;
    QString failure;  // empty when the files could be used; else why not ("TLS: ...")
};

// Reads the files; a file that cannot be read or holds nothing usable is a failure.
TlsSetup make_tls_setup(const TlsFiles& files);

}  // namespace terminal
