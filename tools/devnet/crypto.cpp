/*
 * Generates fresh key material with OpenSSL: a self-signed P-256 CA, a server certificate that CA
 * signs, and raw X25519 key pairs, all handed to Qt as PEM or base64. makeTlsMaterial creates both
 * EC keys and builds the CA through makeCertificate with no issuer. It then builds the server
 * certificate with the CA as issuer and turns each result into PEM through a memory BIO. Every
 * failed OpenSSL step goes through check, which throws; makeTlsMaterial turns that into nullopt
 * plus a message, while makeWireGuardKeys lets the exception propagate. OpenSSL objects sit in
 * unique_ptrs with their matching free function, so they are released on each early throw.
 */
#include "crypto.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

namespace {

// Turns an OpenSSL free function into a unique_ptr deleter; the pointer type is deduced when it is
// called.
template <auto Free>
struct Deleter {
  template <typename T>
  void operator()(T *p) const {
    Free(p);
  }
};
using PKey = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Deleter<X509_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO_free>>;

// The label becomes the error text makeTlsMaterial reports, so it names the OpenSSL step that
// failed.
void check(bool ok, const char *what) {
  if (!ok) throw std::runtime_error(what);
}

QByteArray bioText(BIO *bio) {
  char *data = nullptr;
  // The returned pointer refers to the BIO's own buffer, so the QByteArray copies it before the
  // caller's Bio frees that buffer.
  const long size = BIO_get_mem_data(bio, &data);
  return QByteArray(data, static_cast<qsizetype>(size));
}

void addExtension(X509 *cert, X509 *issuer, int nid, const char *value) {
  X509V3_CTX ctx;
  // The context links subject and issuer so that "hash" and "keyid:always" can read both keys; for
  // the self-signed CA both are the same certificate.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  check(ext != nullptr, "certificate extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

Cert makeCertificate(EVP_PKEY *key, const char *commonName, X509 *issuer, EVP_PKEY *issuerKey,
                     const QStringList &extraNames = {}) {
  Cert cert(X509_new());
  check(cert != nullptr, "X509_new");
  // The value 2 selects an X.509 v3 certificate, the version that carries extensions.
  X509_set_version(cert.get(), 2);
  std::unique_ptr<BIGNUM, Deleter<BN_free>> serial(BN_new());
  // A random 120-bit serial, so two generated certificates almost surely get different serials.
  check(BN_rand(serial.get(), 120, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) == 1, "serial");
  BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert.get()));
  // Valid from one hour before now to 30 days after, so a client clock slightly behind still
  // accepts it.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 30L * 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME *name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char *>("Pellora devnet"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char *>(commonName), -1, -1, 0);
  // With no issuer the certificate signs itself, so its issuer name is its own subject name.
  X509 *signer = issuer ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  addExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
  if (!issuer) {
    addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    addExtension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
    addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature");
    addExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
    const QByteArray names = (QStringList{QStringLiteral("IP:127.0.0.1"), QStringLiteral("IP:::1"),
                                          QStringLiteral("DNS:localhost")} +
                              extraNames)
                                 .join(QLatin1Char(','))
                                 .toLatin1();
    addExtension(cert.get(), signer, NID_subject_alt_name, names.constData());
  }
  // The server certificate is signed with the CA key, and the CA with its own key.
  check(X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256()) > 0, "X509_sign");
  return cert;
}

QByteArray certificatePem(X509 *cert) {
  Bio bio(BIO_new(BIO_s_mem()));
  check(PEM_write_bio_X509(bio.get(), cert) == 1, "PEM_write_bio_X509");
  return bioText(bio.get());
}

QByteArray keyPem(EVP_PKEY *key) {
  Bio bio(BIO_new(BIO_s_mem()));
  check(PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
        "PEM_write_bio_PrivateKey");
  return bioText(bio.get());
}

}  // namespace

std::optional<TlsMaterial> makeTlsMaterial(QString *error, const QStringList &extraNames) {
  try {
    PKey caKey(EVP_EC_gen("P-256"));
    PKey serverKey(EVP_EC_gen("P-256"));
    check(caKey && serverKey, "EVP_EC_gen");
    Cert ca = makeCertificate(caKey.get(), "Pellora devnet CA", nullptr, nullptr);
    Cert server = makeCertificate(serverKey.get(), "localhost", ca.get(), caKey.get(), extraNames);
    TlsMaterial m;
    m.caPem = certificatePem(ca.get());
    // Qt parses the PEM again; a null result means that conversion failed, and the check below
    // turns it into an error.
    m.certificate = QSslCertificate(certificatePem(server.get()), QSsl::Pem);
    m.privateKey = QSslKey(keyPem(serverKey.get()), QSsl::Ec, QSsl::Pem, QSsl::PrivateKey);
    check(!m.certificate.isNull() && !m.privateKey.isNull(), "loading the PEM into Qt");
    return m;
  } catch (const std::exception &e) {
    if (error) *error = QString::fromLatin1(e.what());
    return std::nullopt;
  }
}

WireGuardKeys makeWireGuardKeys() {
  PKey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519"));
  check(key != nullptr, "X25519 key generation");
  // X25519 raw keys are exactly 32 bytes, for both the private and the public half.
  unsigned char raw[32];
  size_t size = sizeof raw;
  WireGuardKeys keys;
  check(EVP_PKEY_get_raw_private_key(key.get(), raw, &size) == 1 && size == 32, "private key");
  keys.privateKey = QByteArray(reinterpret_cast<const char *>(raw), 32).toBase64();
  // size is in and out: the private key call left its written length here, so it is reset before
  // the public key call.
  size = sizeof raw;
  check(EVP_PKEY_get_raw_public_key(key.get(), raw, &size) == 1 && size == 32, "public key");
  keys.publicKey = QByteArray(reinterpret_cast<const char *>(raw), 32).toBase64();
  // The buffer held the raw private key before the public key overwrote it; it is wiped before the
  // stack frame is released.
  OPENSSL_cleanse(raw, sizeof raw);
  return keys;
}
