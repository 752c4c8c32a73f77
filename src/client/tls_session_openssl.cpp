// TLS through OpenSSL, on two memory buffers: the engine never touches the socket, so each
// wait is one of the harness's bounded socket calls.

#include "client/tls_session.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "rtserver/client/server_under_test.h"

namespace rt::client {

namespace sockets = platform::sockets;

namespace {

constexpr std::size_t kChunk = 16384;  // one TLS record's most plain bytes
// The longest that close() waits for the socket to take the farewell at each send.
constexpr std::chrono::milliseconds kCloseNotifyWait{100};

struct ContextFree {
    void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};
struct SslFree {
    void operator()(SSL* ssl) const { SSL_free(ssl); }
};

// Cuts to whole milliseconds and never goes below 0: 1.9 ms gives 1, 0.9 ms gives 0. read_raw()
// takes 0 as time up, while flush() still asks for 1 ms.
int milliseconds_left(TlsSession::Deadline deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<long long>(0, left.count()));
}

// OpenSSL's queue of errors as one text, the oldest first; the queue is emptied.
std::string openssl_errors()
{
    std::string text;
    // ERR_get_error() takes the oldest entry off the queue and returns 0 once it is empty.
    while (const unsigned long code = ERR_get_error()) {
        char line[256];
        ERR_error_string_n(code, line, sizeof line);
        if (!text.empty())
            text += "; ";
        // The short reason is preferred; for a code that has none, the full line with the code in
        // it is used.
        const char* reason = ERR_reason_error_string(code);
        text += reason ? reason : line;
    }
    return text;
}

// Empties the queue so that old errors cannot colour the next SSL_get_error(), which looks at it
// too. Callers that want OpenSSL's words put openssl_errors() in the argument, which is read
// before the queue is cleared.
[[noreturn]] void fail(const std::string& text)
{
    ERR_clear_error();
    throw HarnessError("TLS: " + text);
}

// A file that cannot be opened is named with the system's reason; what OpenSSL then says of
// its content is its own.
void check_readable(const std::string& path, const char* what)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        fail(std::string("cannot read the ") + what + " \"" + path + "\": " + std::strerror(errno));
    std::fclose(file);
}

// Decides whether the certificate is checked for an address or for a name. The three dots are
// required apart from the parsing, so a short form like "127.1" counts as a name whatever
// parse_ipv4() makes of it.
bool is_ipv4_address(const std::string& name)
{
    return !name.empty() && sockets::parse_ipv4(name.c_str()) != 0xFFFFFFFFu &&
           std::count(name.begin(), name.end(), '.') == 3;
}

// Sets up all that is checked before any byte is sent. If a step fails, the exception frees the
// context.
std::unique_ptr<SSL_CTX, ContextFree> make_context(const TlsSettings& settings)
{
    std::unique_ptr<SSL_CTX, ContextFree> context(SSL_CTX_new(TLS_client_method()));
    if (!context)
        fail("cannot make a TLS context: " + openssl_errors());
    SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION);

    if (settings.ca_file.empty())
        fail("no CA file given: the server's certificate cannot be checked");
    check_readable(settings.ca_file, "CA file");
    // NOTE: only this CA: the system's store is never loaded.
    if (SSL_CTX_load_verify_locations(context.get(), settings.ca_file.c_str(), nullptr) != 1)
        fail("no CA certificate in \"" + settings.ca_file + "\": " + openssl_errors());
    // Makes a certificate that does not verify fail the handshake. A client's default would go on
    // regardless.
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, nullptr);

    if (!settings.certificate_file.empty()) {
        check_readable(settings.certificate_file, "certificate file");
        if (SSL_CTX_use_certificate_chain_file(context.get(), settings.certificate_file.c_str()) != 1)
            fail("no certificate in \"" + settings.certificate_file + "\": " + openssl_errors());
        // Certificate and key may share one file: an empty key_file means that the key is looked
        // for in the certificate file.
        const std::string& key = settings.key_file.empty() ? settings.certificate_file : settings.key_file;
        check_readable(key, "key file");
        // The certificate must be loaded before this, since the key is compared with it.
        if (SSL_CTX_use_PrivateKey_file(context.get(), key.c_str(), SSL_FILETYPE_PEM) != 1 ||
            SSL_CTX_check_private_key(context.get()) != 1) {
            // Only peeks, so that if the reason is another one, the queue is still whole for the
            // message below.
            if (ERR_GET_REASON(ERR_peek_last_error()) == X509_R_KEY_VALUES_MISMATCH)
                fail("the key in \"" + key + "\" does not belong to the certificate in \"" +
                     settings.certificate_file + "\"");
            fail("no usable private key in \"" + key + "\": " + openssl_errors());
        }
    } else if (!settings.key_file.empty()) {
        // Refused rather than ignored: otherwise the terminal would connect without showing the
        // identity the settings meant.
        fail("a key file without a certificate file");
    }
    return context;
}

// Outgoing text is encrypted by SSL_write() into m_network_out, and flush() carries it to the
// socket. Incoming bytes go from read_raw() into m_network_in, and SSL_read() decrypts them. The
// engine asks for input with SSL_ERROR_WANT_READ, and the loops here then fetch it and call the
// engine again. handshake() must have succeeded before send() or receive() is used. The object
// must stay at its address, because the connection keeps a pointer to it.
class OpenSslSession final : public TlsSession {
public:
    OpenSslSession(sockets::Socket socket, const TlsSettings& settings)
        : m_socket(socket), m_context(make_context(settings)), m_ssl(SSL_new(m_context.get()))
    {
        if (!m_ssl)
            fail("cannot make a TLS connection: " + openssl_errors());
        // The memory buffers belong to the connection from here on.
        m_network_in = BIO_new(BIO_s_mem());
        m_network_out = BIO_new(BIO_s_mem());
        SSL_set_bio(m_ssl.get(), m_network_in, m_network_out);
        // An empty network buffer means "more to come", not the end of the stream.
        BIO_set_mem_eof_return(m_network_in, -1);
        // Lets the static callback find its session again. Both are set before the handshake,
        // whose alerts are the ones most needed.
        SSL_set_app_data(m_ssl.get(), this);
        SSL_set_info_callback(m_ssl.get(), &OpenSslSession::note_alert);

        const std::string& name = settings.server_name;
        // An address is compared with the addresses in the certificate and is not sent as the
        // server name, which in TLS is for host names only. A host name is both checked and sent,
        // so a front that serves several names can pick the right certificate.
        if (is_ipv4_address(name)) {
            if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(m_ssl.get()), name.c_str()) != 1)
                fail("cannot check the server's address " + name + ": " + openssl_errors());
        } else {
            if (SSL_set1_host(m_ssl.get(), name.c_str()) != 1 ||
                SSL_set_tlsext_host_name(m_ssl.get(), name.c_str()) != 1)
                fail("cannot check the server's name \"" + name + "\": " + openssl_errors());
        }
        // The name and the CA file are kept only for the texts that failure_text() makes.
        m_name = name;
        m_ca_file = settings.ca_file;
        SSL_set_connect_state(m_ssl.get());
    }

    // Lets the engine go as far as it can, sends what it wrote, and fetches more bytes when it
    // asks for them, until it is done or the deadline ends it.
    void handshake(Deadline deadline)
    {
        for (;;) {
            const int result = SSL_do_handshake(m_ssl.get());
            // Taken before flush(), since it must follow its engine call directly.
            const int error = SSL_get_error(m_ssl.get(), result);
            // Needed whatever the result: on success the terminal's last message may still be in
            // the buffer, on failure an alert for the server, and otherwise the message that the
            // server has to answer first.
            flush(deadline);
            if (result == 1)
                return;
            // A memory buffer takes all that is written, so wanting input is the only ordinary
            // reason to stop.
            if (error != SSL_ERROR_WANT_READ)
                fail("handshake with the server failed: " + failure_text());
            const Received raw = read_raw(deadline);
            if (raw.kind == Received::Kind::Closed)
                fail("the server closed the connection during the handshake" + alert_note());
            if (raw.kind == Received::Kind::Lost)
                fail("the connection failed during the handshake: " + raw.reason);
            if (raw.kind == Received::Kind::TimedOut)
                fail("no answer from the server during the handshake");
        }
    }

    // Encrypts the text in pieces of at most 16384 bytes: 40000 bytes go as 16384, 16384 and 7232.
    // The records normally gather in memory until the flush at the end.
    void send(std::string_view bytes, Deadline deadline) override
    {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const int count = static_cast<int>(std::min(bytes.size() - done, kChunk));
            const int result = SSL_write(m_ssl.get(), bytes.data() + done, count);
            if (result > 0) {
                done += static_cast<std::size_t>(result);
                continue;
            }
            const int error = SSL_get_error(m_ssl.get(), result);
            flush(deadline);
            // `done` has not moved, so the next round calls SSL_write() with the same bytes and
            // count, as OpenSSL requires of a repeated write.
            if (error != SSL_ERROR_WANT_READ)
                fail("sending to the server failed: " + failure_text());
            // The engine needs the server's records first (a renegotiation, a key update).
            if (read_raw(deadline).kind != Received::Kind::Data)
                fail("sending to the server failed: the connection ended in the middle");
        }
        flush(deadline);
    }

    // Takes all the plain bytes the engine can give before it returns: two records of 100 and 50
    // bytes that came together give one result of 150. It waits on the socket only while it has
    // nothing to return. Failures are reported as Lost, not thrown.
    Received receive(Deadline deadline) override
    {
        Received out;
        for (;;) {
            char buffer[kChunk];
            const int result = SSL_read(m_ssl.get(), buffer, sizeof buffer);
            if (result > 0) {
                out.kind = Received::Kind::Data;
                out.bytes.append(buffer, static_cast<std::size_t>(result));
                continue;
            }
            const int error = SSL_get_error(m_ssl.get(), result);
            try {
                // Reading can make the engine write too, for instance the answer to a key update,
                // and that must not stay in the buffer.
                flush(deadline);
            } catch (const HarnessError& e) {
                return lost(e.what());
            }
            // Bytes go before news of the end: a close_notify seen right behind them is reported
            // by the next call, as SSL_read() gives it again.
            if (!out.bytes.empty())
                return out;
            // The server's close_notify, an orderly end, so the reason stays empty.
            if (error == SSL_ERROR_ZERO_RETURN) {
                out.kind = Received::Kind::Closed;
                return out;
            }
            if (error != SSL_ERROR_WANT_READ)
                return lost("TLS: " + failure_text());
            // Data here is only raw input, perhaps part of a record, so the loop asks the engine
            // again. Any other kind is the caller's answer as it stands.
            Received raw = read_raw(deadline);
            if (raw.kind != Received::Kind::Data)
                return raw;
        }
    }

    std::string version() const override { return SSL_get_version(m_ssl.get()); }

    void close() override
    {
        // This only puts the close_notify into the buffer; the flush below sends it. The server's
        // own close_notify is not awaited. Errors are cleared so that they do not linger in the
        // queue.
        if (SSL_shutdown(m_ssl.get()) < 0)
            ERR_clear_error();
        try {
            flush(std::chrono::steady_clock::now() + kCloseNotifyWait);
        } catch (const HarnessError&) {
            // NOTE: the server may have gone already; the socket is closed just after.
        }
    }

private:
    // Called by OpenSSL during its own calls. The low byte of `value` is the alert's code and the
    // byte above it the level: 0x0228 is level 2, code 40, kept as "handshake failure".
    static void note_alert(const SSL* ssl, int where, int value)
    {
        if ((where & SSL_CB_READ_ALERT) == 0)
            return;
        auto* self = static_cast<OpenSslSession*>(SSL_get_app_data(ssl));
        // The close_notify of an orderly end is no refusal.
        if (self && (value & 0xff) != SSL3_AD_CLOSE_NOTIFY)
            self->m_alert = alert_name(value & 0xff);
    }

    static std::string alert_name(int code)
    {
        // NOTE: OpenSSL 3.0 names none of the alerts that TLS 1.3 added ("unknown").
        constexpr int kCertificateRequired = 116;
        // Comes before OpenSSL is asked, which may not know this alert. Another code it does not
        // know, say 200, becomes "number 200".
        if (code == kCertificateRequired)
            return "certificate required";
        const std::string name = SSL_alert_desc_string_long(code);
        return name == "unknown" ? "number " + std::to_string(code) : name;
    }

    std::string alert_note() const
    {
        return m_alert.empty() ? std::string() : " (its alert: \"" + m_alert + "\")";
    }

    // Why the engine failed: the server's certificate, an alert from the server, or
    // OpenSSL's own words.
    std::string failure_text()
    {
        // The certificate comes first, because OpenSSL's own queue would say only that the
        // verification failed, not why. X509_V_OK also stands when no certificate was seen at all,
        // so the search then goes on to the alert and the queue.
        const long verified = SSL_get_verify_result(m_ssl.get());
        if (verified != X509_V_OK) {
            ERR_clear_error();
            std::string text = "the server's certificate is not accepted: ";
            text += X509_verify_cert_error_string(verified);
            if (verified == X509_V_ERR_HOSTNAME_MISMATCH || verified == X509_V_ERR_IP_ADDRESS_MISMATCH)
                text += " (it is not for \"" + m_name + "\")";
            if (verified == X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN ||
                verified == X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY ||
                verified == X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT)
                text += " (it is not from the CA in \"" + m_ca_file + "\")";
            return text;
        }
        if (!m_alert.empty()) {
            // The alert is in the queue as well; it is dropped there because the text already
            // names it.
            ERR_clear_error();
            return "the server refused the connection with the alert \"" + m_alert + "\"";
        }
        const std::string errors = openssl_errors();
        return errors.empty() ? "the engine failed without saying why" : errors;
    }

    Received lost(std::string reason)
    {
        Received out;
        out.kind = Received::Kind::Lost;
        out.reason = std::move(reason);
        return out;
    }

    // Sends what the engine has written to its network buffer.
    void flush(Deadline deadline)
    {
        char buffer[kChunk];
        for (;;) {
            // Nothing or less means that the buffer is empty, so all has been handed to the
            // socket.
            const int pending = BIO_read(m_network_out, buffer, sizeof buffer);
            if (pending <= 0)
                return;
            int sent = 0;
            while (sent < pending) {
                const int n = sockets::send_within(m_socket, buffer + sent, pending - sent,
                                                   std::max(1, milliseconds_left(deadline)));
                if (n <= 0) {
                    const int error = sockets::last_error();
                    // The callers treat this differently: receive() turns it into Lost, close()
                    // swallows it, and handshake() and send() let it out.
                    fail(error == sockets::kWsaETimedOut
                             ? "timed out sending to a server that does not read"
                             : "sending to the server failed, error " + std::to_string(error));
                }
                sent += n;
            }
        }
    }

    // One receive from the socket into the engine's network buffer.
    Received read_raw(Deadline deadline)
    {
        const int left = milliseconds_left(deadline);
        // An untouched Received has the kind TimedOut, so this and the plain `return out` below
        // both mean that nothing came.
        if (left <= 0)
            return {};
        // NOTE: a receive time-out of 0 would mean none at all.
        sockets::set_receive_timeout(m_socket, std::max(1, left));
        char buffer[kChunk];
        const int n = sockets::recv(m_socket, buffer, sizeof buffer, 0);
        Received out;
        if (n > 0) {
            // The bytes are still encrypted; the engine looks at them in its next call.
            BIO_write(m_network_in, buffer, n);
            out.kind = Received::Kind::Data;
            return out;
        }
        // The error is asked for only after a failed receive; an orderly end sets none, and an old
        // one could mislead.
        const int error = n < 0 ? sockets::last_error() : 0;
        // NOTE: a front whose server is not there closes with a reset (stunnel does).
        if (n == 0 || error == sockets::kWsaEConnReset) {
            out.kind = Received::Kind::Closed;
            out.reason = n == 0 ? "" : "the connection was reset";
            return out;
        }
        constexpr int kWsaEWouldBlock = 10035;
        if (error == sockets::kWsaETimedOut || error == kWsaEWouldBlock)
            return out;
        return lost("receive failed, error " + std::to_string(error));
    }

    // Not owned: the caller closes it, also when the handshake fails.
    sockets::Socket m_socket;
    // Declared before m_ssl because members are initialised in this order and SSL_new() needs the
    // context.
    std::unique_ptr<SSL_CTX, ContextFree> m_context;
    std::unique_ptr<SSL, SslFree> m_ssl;
    BIO* m_network_in = nullptr;   // owned by m_ssl
    BIO* m_network_out = nullptr;  // owned by m_ssl
    std::string m_name;
    std::string m_ca_file;
    // The latest alert from the server other than close_notify; empty if there was none.
    std::string m_alert;
};

}  // namespace

bool tls_available()
{
    return true;
}

std::unique_ptr<TlsSession> TlsSession::start(sockets::Socket socket, const TlsSettings& settings,
                                              Deadline deadline)
{
    // Errors left on this thread by earlier OpenSSL calls would make SSL_get_error() report a
    // failure that is not this session's.
    ERR_clear_error();
    auto session = std::make_unique<OpenSslSession>(socket, settings);
    // If this throws, the session is freed but the socket stays open for the caller to close.
    session->handshake(deadline);
    return session;
}

}  // namespace rt::client
