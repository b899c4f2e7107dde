/*
 * Makes the self-signed certificate and the RSA key that go with signed print-service requests,
 * and stores both as PEM files. ensureCredentials() does nothing when both files exist; otherwise
 * the whole pair is built in memory first and the files are replaced only after that, key before
 * certificate. The OpenSSL objects sit in unique_ptrs with their own free functions, so an
 * exception thrown by fail() halfway through still releases them.
 */
#include "QzCredentials.h"

#include "host/AppIdentity.h"
#include "host/Error.h"
#include "host/Paths.h"

#include <memory>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSysInfo>
#include <pwd.h>
#include <unistd.h>

namespace tessaly::qz {

namespace {

// 20 years of 365 days, leap days not counted: 630,720,000 seconds, which fits even a 32-bit long.
constexpr long kValidSeconds = 20L * 365 * 24 * 60 * 60;

// Gives the oldest queued OpenSSL error as the reason, then empties the queue so that a later
// failure cannot show a stale one. With nothing queued the message ends after `what`.
[[noreturn]] void fail(const char* what)
{
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    char buffer[256] = {};
    if (code != 0)
        ERR_error_string_n(code, buffer, sizeof buffer);
    throw Error(QStringLiteral("Could not create the print-service certificate: %1%2")
                    .arg(QLatin1String(what),
                        code != 0 ? QStringLiteral(" (%1)").arg(QLatin1String(buffer)) : QString()));
}

// Copies the bytes, because the memory BIO_get_mem_data points to belongs to the BIO and is freed
// with it.
QByteArray bioText(BIO* bio)
{
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    return QByteArray(data, length);
}

// The certificate is passed as both issuer and subject, as it signs itself. Its public key must
// already be set: the subject key identifier "hash" is computed from it.
bool addExtension(X509* certificate, int nid, const char* value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (!extension)
        return false;
    const bool added = X509_add_ext(certificate, extension, -1) == 1;
    // X509_add_ext stores a copy, so the extension is freed here whether or not it was added.
    X509_EXTENSION_free(extension);
    return added;
}

// The certificate carries the public half of this very key, so the two texts are only of use
// together.
struct Pair {
    QByteArray certificatePem;
    QByteArray keyPem;
};

Pair generatePair()
{
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_RSA_gen(2048), EVP_PKEY_free);
    if (!key)
        fail("RSA key generation failed");

    std::unique_ptr<X509, decltype(&X509_free)> certificate(X509_new(), X509_free);
    if (!certificate || X509_set_version(certificate.get(), X509_VERSION_3) != 1)
        fail("X.509 set-up failed");

    unsigned char serialBytes[16];
    if (RAND_bytes(serialBytes, sizeof serialBytes) != 1)
        fail("no random serial number");
    // Clearing the top bit also keeps the encoded number within 16 bytes, as DER puts a zero byte
    // before a leading byte such as 0xff; here that becomes 0x7f.
    serialBytes[0] &= 0x7f; // a positive serial number
    std::unique_ptr<BIGNUM, decltype(&BN_free)> serial(
        BN_bin2bn(serialBytes, sizeof serialBytes, nullptr), BN_free);
    if (!serial || !BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(certificate.get())))
        fail("serial number failed");

    // Starting an hour in the past lets a clock that runs up to an hour slow accept the new
    // certificate.
    if (!X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -60 * 60)
        || !X509_gmtime_adj(X509_getm_notAfter(certificate.get()), kValidSeconds))
        fail("validity failed");

    // This pointer belongs to the certificate and must not be freed. The same name is set as
    // issuer below, as a self-signed certificate requires.
    X509_NAME* name = X509_get_subject_name(certificate.get());
    const QByteArray organisation = identity::productName.toUtf8();
    const QByteArray commonName = certificateCommonName().toUtf8();
    if (X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8,
            reinterpret_cast<const unsigned char*>(organisation.constData()), -1, -1, 0)
            != 1
        || X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
               reinterpret_cast<const unsigned char*>(commonName.constData()), -1, -1, 0)
            != 1
        || X509_set_issuer_name(certificate.get(), name) != 1
        || X509_set_pubkey(certificate.get(), key.get()) != 1)
        fail("names failed");
    if (!addExtension(certificate.get(), NID_basic_constraints, "critical,CA:TRUE")
        || !addExtension(certificate.get(), NID_key_usage, "critical,digitalSignature,keyCertSign")
        || !addExtension(certificate.get(), NID_subject_key_identifier, "hash"))
        fail("extensions failed");
    // Signing comes after every other change: the signature covers names, dates, key and
    // extensions, and altering one of them later would invalidate it. The call returns the
    // signature's size, hence the test for 0 or less.
    if (X509_sign(certificate.get(), key.get(), EVP_sha256()) <= 0)
        fail("self-signing failed");

    Pair pair;
    std::unique_ptr<BIO, decltype(&BIO_free)> certificateBio(BIO_new(BIO_s_mem()), BIO_free);
    if (!certificateBio || PEM_write_bio_X509(certificateBio.get(), certificate.get()) != 1)
        fail("certificate encoding failed");
    pair.certificatePem = bioText(certificateBio.get());
    // PEM_write_bio_PrivateKey writes the PKCS #8 form ("BEGIN PRIVATE KEY").
    std::unique_ptr<BIO, decltype(&BIO_free)> keyBio(BIO_new(BIO_s_mem()), BIO_free);
    // No cipher or passphrase is given, so the key is written unencrypted and can be loaded
    // without a prompt.
    if (!keyBio
        || PEM_write_bio_PrivateKey(keyBio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        fail("key encoding failed");
    pair.keyPem = bioText(keyBio.get());
    return pair;
}

void writeKeyFile(const QString& path, const QByteArray& pem)
{
    // Created new with owner-only permissions, so the key is never readable by others, not even
    // for a moment; an old file (whose certificate is gone) is removed first.
    QFile::remove(path);
    QFile file(path);
    // NewOnly makes open() fail if a file still stands at the path. flush() is part of the test
    // because write() may only have filled the buffer.
    if (!file.open(
            QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || file.write(pem) != pem.size() || !file.flush()) {
        // Taken before remove(), which can reset the file's error text.
        const QString reason = file.errorString();
        file.remove();
        throw Error(QStringLiteral("Could not write the print-service signing key %1: %2").arg(path, reason));
    }
}

void writeCertificateFile(const QString& path, const QByteArray& pem)
{
    // QSaveFile writes to a temporary file and renames it in commit(), so the path never holds
    // half a certificate.
    QSaveFile file(path);
    // Unbuffered: a full disk must fail the write, not leave an empty file behind a "successful" commit.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || file.write(pem) != pem.size() || !file.commit())
        throw Error(QStringLiteral("Could not write the print-service certificate %1: %2")
                        .arg(path, file.errorString()));
}

} // namespace

QString certificateCommonName()
{
    QString user = qEnvironmentVariable("USER");
    if (user.isEmpty())
        user = qEnvironmentVariable("LOGNAME");
    // The lookup runs even when the environment gave a name, but its result is used only when none
    // was found. The entry lies in static storage, so the name is copied at once.
    if (const passwd* entry = ::getpwuid(::geteuid()); user.isEmpty() && entry && entry->pw_name)
        user = QString::fromLocal8Bit(entry->pw_name);
    if (user.isEmpty())
        user = QStringLiteral("user");
    QString host = QSysInfo::machineHostName();
    if (host.isEmpty())
        host = QStringLiteral("localhost");
    // An X.509 common name holds at most 64 characters.
    return QStringLiteral("Tessaly \u2014 %1@%2").arg(user, host).left(64);
}

bool ensureCredentials(const QString& certificateFile, const QString& signingKeyFile)
{
    // Existence alone decides; deleting either file is enough to get a new pair on the next call.
    if (QFileInfo::exists(certificateFile) && QFileInfo::exists(signingKeyFile))
        return false;
    for (const QString& file : {certificateFile, signingKeyFile})
        paths::ensureDir(QFileInfo(file).absolutePath());
    // Made before a file is removed, so a failure in OpenSSL leaves whatever is on disk as it was.
    const Pair pair = generatePair();
    // The key first: a crash in between leaves no certificate, so the next start makes a new pair.
    QFile::remove(certificateFile);
    writeKeyFile(signingKeyFile, pair.keyPem);
    writeCertificateFile(certificateFile, pair.certificatePem);
    return true;
}

} // namespace tessaly::qz
