/*
 * Turns PEM files into a client's TLS configuration in one pass: the backend check, the CA file,
 * then the certificate and its key if a certificate is named. A step that fails writes the failure
 * text and returns at once, so the configuration may be half filled and the caller has to look at
 * the failure first. One byte buffer serves each file in turn, so its content is parsed before the
 * next read.
 */
#include "terminal_tls.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>

namespace terminal {

namespace {

// The file's bytes, or a failure naming it and the system's reason.
bool read_file(const QString& path, const char* what, QByteArray& bytes, QString& failure)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        failure = QString("TLS: cannot read the %1 \"%2\": %3").arg(what, path, file.errorString());
        return false;
    }
    bytes = file.readAll();
    return true;
}

}  // namespace

TlsSetup make_tls_setup(const TlsFiles& files)
{
    TlsSetup setup;
    if (!QSslSocket::supportsSsl()) {
        setup.failure = "TLS: Qt has no working TLS backend here (Debian's libqt6network6 brings "
                        "one for OpenSSL 3)";
        return setup;
    }
    QByteArray bytes;
    if (!read_file(files.ca_file, "CA file", bytes, setup.failure))
        return setup;
    const QList<QSslCertificate> authorities = QSslCertificate::fromData(bytes, QSsl::Pem);
    // Bytes without a PEM certificate give an empty list, not an error.
    if (authorities.isEmpty()) {
        setup.failure = "TLS: no CA certificate in \"" + files.ca_file + "\"";
        return setup;
    }

    QSslConfiguration& configuration = setup.configuration;
    configuration = QSslConfiguration::defaultConfiguration();
    // NOTE: this replaces the system's CAs, and Qt then loads none of them on demand.
    configuration.setCaCertificates(authorities);
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    configuration.setProtocol(QSsl::TlsV1_2OrLater);

    // Without a certificate the key file is not read, even when one is named.
    if (files.certificate_file.isEmpty())
        return setup;
    if (!read_file(files.certificate_file, "certificate file", bytes, setup.failure))
        return setup;
    const QList<QSslCertificate> own = QSslCertificate::fromData(bytes, QSsl::Pem);
    if (own.isEmpty()) {
        setup.failure = "TLS: no certificate in \"" + files.certificate_file + "\"";
        return setup;
    }
    const QString key_path = files.key_file.isEmpty() ? files.certificate_file : files.key_file;
    if (!read_file(key_path, "key file", bytes, setup.failure))
        return setup;
    QSslKey key;
    // QSslKey must be told the algorithm and is null when the bytes do not fit it: an RSA key
    // fails as Ec, then loads as Rsa, and Dsa is not tried.
    for (const QSsl::KeyAlgorithm algorithm : {QSsl::Ec, QSsl::Rsa, QSsl::Dsa}) {
        key = QSslKey(bytes, algorithm, QSsl::Pem, QSsl::PrivateKey);
        if (!key.isNull())
            break;
    }
    if (key.isNull()) {
        setup.failure = "TLS: no usable private key in \"" + key_path + "\" (PEM, unencrypted)";
        return setup;
    }
    // The file's order is kept, and TLS wants the terminal's own certificate first, then its
    // issuers.
    configuration.setLocalCertificateChain(own);
    configuration.setPrivateKey(key);
    return setup;
}

}  // namespace terminal
