#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace lattiscope {

// Checks a release file against its signature in the minisign format: the public key is the
// Base64 text of the two-line key file built into the program, the signature the Base64 text
// of the four-line signature file the update service sends. Ed25519 over the file (or over its
// BLAKE2b-512 hash), and over the signature with its trusted comment. Why the release is
// refused, or none when it is good.
std::optional<QString> signatureProblem(const QByteArray& publicKeyBase64,
                                        const QByteArray& signatureBase64, const QByteArray& file);

// The version a signature file's trusted comment vouches for: its tab-separated field
// "version:<version>"; none when it names none. Read only after signatureProblem passed.
std::optional<QString> signedVersion(const QByteArray& signatureBase64);

} // namespace lattiscope
