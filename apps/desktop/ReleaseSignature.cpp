/*
 * Verifies a minisign signature with OpenSSL's Ed25519 and BLAKE2b-512. Both inputs are Base64
 * text of the whole file. linesOf decodes that text and splits it into lines, and each line that
 * holds Base64 in turn goes through fromBase64. signatureProblem checks shape, algorithm and key
 * id before any cryptography, and returns the first problem it finds.
 */
#include "apps/desktop/ReleaseSignature.h"

#include <QList>
#include <memory>
#include <openssl/evp.h>

namespace lattiscope {

namespace {

constexpr int kKeyIdBytes = 8;
constexpr int kPublicKeyBytes = 32;
constexpr int kSignatureBytes = 64;
const QByteArray kTrustedPrefix = "trusted comment: ";

// The lines of a Base64-encoded key or signature file.
QList<QByteArray> linesOf(const QByteArray& base64) {
    auto decoded =
        QByteArray::fromBase64Encoding(base64.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return {};
    QList<QByteArray> lines = decoded.decoded.split('\n');
    // Trailing blank lines are dropped, so a file that ends in a newline still counts 2 or 4
    // lines.
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
        lines.removeLast();
    return lines;
}

std::optional<QByteArray> fromBase64(const QByteArray& text) {
    auto decoded =
        QByteArray::fromBase64Encoding(text.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    return decoded.decoded;
}

bool ed25519Verifies(const QByteArray& publicKey, const QByteArray& signature,
                     const QByteArray& message) {
    // A public key that is not 32 bytes makes this null, and the check below then fails; both
    // objects are freed on every path.
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                    reinterpret_cast<const unsigned char*>(publicKey.constData()),
                                    size_t(publicKey.size())),
        EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                    EVP_MD_CTX_free);
    return key && context &&
           EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
           EVP_DigestVerify(context.get(),
                            reinterpret_cast<const unsigned char*>(signature.constData()),
                            size_t(signature.size()),
                            reinterpret_cast<const unsigned char*>(message.constData()),
                            size_t(message.size())) == 1;
}

std::optional<QByteArray> blake2b512(const QByteArray& data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data.constData(), size_t(data.size()), digest, &length, EVP_blake2b512(),
                   nullptr) != 1)
        return std::nullopt;
    return QByteArray(reinterpret_cast<const char*>(digest), int(length));
}

} // namespace

std::optional<QString> signatureProblem(const QByteArray& publicKeyBase64,
                                        const QByteArray& signatureBase64, const QByteArray& file) {
    QList<QByteArray> keyLines = linesOf(publicKeyBase64);
    auto key = keyLines.size() == 2 ? fromBase64(keyLines[1]) : std::nullopt;
    if (!key || key->size() != 2 + kKeyIdBytes + kPublicKeyBytes || !key->startsWith("Ed"))
        return QString("the program's signing key is not a public key file");
    QByteArray keyId = key->mid(2, kKeyIdBytes), publicKey = key->mid(2 + kKeyIdBytes);

    QList<QByteArray> lines = linesOf(signatureBase64);
    // The four lines are the untrusted comment, the signature, the trusted comment, and the global
    // signature.
    if (lines.size() != 4 || !lines[2].startsWith(kTrustedPrefix))
        return QString("the signature is not a signature file");
    auto signature = fromBase64(lines[1]);
    auto global = fromBase64(lines[3]);
    // The signature line holds 2 + 8 + 64 = 74 bytes: algorithm, key id, then the Ed25519
    // signature.
    if (!signature || signature->size() != 2 + kKeyIdBytes + kSignatureBytes || !global ||
        global->size() != kSignatureBytes)
        return QString("the signature is not a signature file");
    QByteArray algorithm = signature->left(2);
    QByteArray fileSignature = signature->mid(2 + kKeyIdBytes);
    if (algorithm != "Ed" && algorithm != "ED")
        return QString("the signature uses an unknown algorithm");
    if (signature->mid(2, kKeyIdBytes) != keyId)
        return QString("the release was signed with another key");

    // With "ED" the signed message is the file's 64-byte BLAKE2b-512 hash; with "Ed" it is the
    // file itself.
    auto message = algorithm == "ED" ? blake2b512(file) : std::optional(file);
    if (!message || !ed25519Verifies(publicKey, fileSignature, *message))
        return QString("the file does not match its signature");
    // The global signature covers the 64 signature bytes followed by the comment text after its
    // prefix, so an edited comment fails here even when the file matched.
    if (!ed25519Verifies(publicKey, *global, fileSignature + lines[2].mid(kTrustedPrefix.size())))
        return QString("the signature's comment was altered");
    return std::nullopt;
}

std::optional<QString> signedVersion(const QByteArray& signatureBase64) {
    QList<QByteArray> lines = linesOf(signatureBase64);
    if (lines.size() != 4 || !lines[2].startsWith(kTrustedPrefix)) return std::nullopt;
    const QByteArray field = "version:";
    // For the comment "file:app.zip\tversion:X", the text is split on tabs, and the first part
    // starting with "version:" gives "X".
    for (const QByteArray& part : lines[2].mid(kTrustedPrefix.size()).split('\t'))
        if (part.startsWith(field)) return QString::fromUtf8(part.mid(field.size()));
    return std::nullopt;
}

} // namespace lattiscope
