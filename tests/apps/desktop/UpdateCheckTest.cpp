/*
 * Tests the update check end to end against a local HTTP service that answers the update query
 * with a version, a download path, notes and a Base64 signature file. findUpdate must return an
 * offer only when that version is newer than the running one and a signature from the configured
 * key covers the served bytes and names the offered version. Signer builds minisign-style key and
 * signature files with OpenSSL so each case can spoil one thing at a time. Two smaller tests check
 * that no request goes out without a key and how version strings compare.
 */
#include "apps/desktop/UpdateCheck.h"

#include "EventLoop.h"
#include "TestHttpServer.h"
#include "apps/common/EmbeddedHost.h"
#include "apps/desktop/ReleaseSignature.h"
#include "core/engine/ExecutionContext.h"

#include <gtest/gtest.h>
#include <memory>
#include <openssl/evp.h>

using namespace lattiscope;
using namespace lattiscope::testing;

namespace {

// A release signer as the publisher runs it: an Ed25519 key, its minisign public key file and
// signature files, all as Base64 text the way the program and the update service carry them.
class Signer {
public:
    // Each Signer makes its own Ed25519 key pair, so the publisher's and the stranger's keys
    // differ.
    Signer() {
        EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        EVP_PKEY_keygen_init(context);
        EVP_PKEY_keygen(context, &key_);
        EVP_PKEY_CTX_free(context);
    }
    ~Signer() { EVP_PKEY_free(key_); }

    QByteArray publicKeyFile() const {
        unsigned char raw[32];
        size_t length = sizeof raw;
        EVP_PKEY_get_raw_public_key(key_, raw, &length);
        // The key blob is "Ed", the 8-byte key id and the 32 raw key bytes. It is Base64'd into
        // the text line, and then the whole file is Base64'd again.
        QByteArray key = "Ed" + keyId_ + QByteArray(reinterpret_cast<char*>(raw), int(length));
        return ("untrusted comment: minisign public key\n" + key.toBase64() + "\n").toBase64();
    }
    // `algorithm` "Ed" signs the file, "ED" its BLAKE2b-512 hash; the trusted comment names
    // the version, when one is given.
    QByteArray signatureFile(const QByteArray& file, const QByteArray& version,
                             const QByteArray& algorithm = "Ed") const {
        QByteArray message = file;
        // With "ED" the signed message is the 64-byte BLAKE2b-512 digest of the file rather than
        // the file itself.
        if (algorithm == "ED") {
            unsigned char digest[64];
            unsigned int length = 0;
            EVP_Digest(file.constData(), size_t(file.size()), digest, &length, EVP_blake2b512(),
                       nullptr);
            message = QByteArray(reinterpret_cast<char*>(digest), int(length));
        }
        QByteArray signature = sign(message);
        QByteArray trusted = "timestamp:1700000000\tfile:lattiscope";
        // An empty version leaves the version field out, which the "signature naming no version"
        // case relies on.
        if (!version.isEmpty()) trusted += "\tversion:" + version;
        // The global signature covers the file signature followed by the trusted comment. Claiming
        // a different version in the comment therefore needs the key again.
        QByteArray global = sign(signature + trusted);
        return ("untrusted comment: signature\n" + (algorithm + keyId_ + signature).toBase64() +
                "\ntrusted comment: " + trusted + "\n" + global.toBase64() + "\n")
            .toBase64();
    }

private:
    QByteArray sign(const QByteArray& message) const {
        EVP_MD_CTX* context = EVP_MD_CTX_new();
        // Ed25519 in OpenSSL is a one-shot DigestSign with no separate digest, giving a 64-byte
        // signature.
        EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key_);
        unsigned char signature[64];
        size_t length = sizeof signature;
        EVP_DigestSign(context, signature, &length,
                       reinterpret_cast<const unsigned char*>(message.constData()),
                       size_t(message.size()));
        EVP_MD_CTX_free(context);
        return QByteArray(reinterpret_cast<char*>(signature), int(length));
    }

    EVP_PKEY* key_ = nullptr;
    // Both signers share this key id, so the stranger's files differ from the publisher's only in
    // their key and signature bytes.
    QByteArray keyId_ = "\x01\x02\x03\x04\x05\x06\x07\x08";
};

struct Offer {
    std::string version;
    std::string served;   // the file the download gets
    QByteArray signature; // Base64 signature file
};

} // namespace

TEST(UpdateCheckTest, OnlyANewerReleaseWithAGoodSignatureIsOffered) {
    Signer publisher, stranger;
    // The truncated case serves 199999 of these 200000 bytes against a signature over all of them.
    const std::string release(200000, 'R');
    struct Case {
        const char* what;
        Offer offer;
        bool offered;
    };
    // "0.10.0" is newer than the running "0.1.0" because 10 > 1 by number. "older signed build
    // offered as newer" pairs an offer of 0.2.0 with a signature naming 0.0.9.
    const Case cases[] = {
        {"signed newer release",
         {"0.2.0", release, publisher.signatureFile(release.c_str(), "0.2.0")},
         true},
        {"signed over its hash",
         {"0.10.0", release, publisher.signatureFile(release.c_str(), "0.10.0", "ED")},
         true},
        {"another key's signature",
         {"0.2.0", release, stranger.signatureFile(release.c_str(), "0.2.0")},
         false},
        {"truncated download",
         {"0.2.0", release.substr(0, release.size() - 1),
          publisher.signatureFile(release.c_str(), "0.2.0")},
         false},
        {"older signed build offered as newer",
         {"0.2.0", release, publisher.signatureFile(release.c_str(), "0.0.9")},
         false},
        {"signature naming no version",
         {"0.2.0", release, publisher.signatureFile(release.c_str(), "")},
         false},
        {"older version",
         {"0.0.9", release, publisher.signatureFile(release.c_str(), "0.0.9")},
         false},
        {"same version",
         {"0.1.0", release, publisher.signatureFile(release.c_str(), "0.1.0")},
         false},
        {"not a version",
         {"latest", release, publisher.signatureFile(release.c_str(), "latest")},
         false},
    };
    EmbeddedHost host;
    for (const auto& c : cases) {
        const Offer& offer = c.offer;
        TestHttpServer service{
            [&](const TestHttpServer::Exchange& e) -> std::optional<TestHttpServer::Reply> {
                // The query path carries the current version 0.1.0 and the "linux-x86_64" target
                // from the UpdateSource below. Any other target gets no reply.
                if (e.target == "/update/lattiscope/lattiscope/linux-x86_64/0.1.0")
                    return TestHttpServer::Reply{200, R"({"version":")" + offer.version +
                                                          R"(","url":"/release","signature":")" +
                                                          offer.signature.toStdString() +
                                                          R"(","notes":"faster"})"};
                if (e.target == "/release")
                    return TestHttpServer::Reply{200, offer.served, "application/octet-stream"};
                return std::nullopt;
            }};
        QString base = QString::fromStdString(service.url(""));
        auto fetch = [&, base](FetchRequest request) {
            // The offer's "/release" is relative, so it is prefixed with the test server's base
            // before going through the host's fetch.
            if (request.url.startsWith('/')) request.url = base + request.url;
            return host.fetch()(std::move(request));
        };
        // The outer optional tells whether the coroutine has finished, and the inner one whether a
        // release was offered.
        std::optional<std::optional<OfferedRelease>> result;
        spawnDetached([](FetchFn f, UpdateSource s, auto& out) -> Task<void> {
            out = co_await findUpdate(std::move(f), std::move(s));
        }(fetch, UpdateSource{base, publisher.publicKeyFile(), "0.1.0", "linux", "x86_64"},
                                                               result));
        ASSERT_TRUE(waitFor([&] { return result.has_value(); })) << c.what;
        EXPECT_EQ(result->has_value(), c.offered) << c.what;
        if (c.offered && *result) {
            // An accepted offer must carry the whole download, all 200000 bytes, together with the
            // notes from the query reply.
            EXPECT_EQ((*result)->file.size(), qsizetype(release.size())) << c.what;
            EXPECT_EQ((*result)->notes, "faster");
        }
    }
}

TEST(UpdateCheckTest, WithoutAKeyNothingIsAsked) {
    int asked = 0;
    // Counts calls. Any request made without a key would leave asked above zero.
    FetchFn fetch = [&](FetchRequest) -> Task<FetchResponse> {
        ++asked;
        co_return FetchResponse{};
    };
    std::optional<std::optional<OfferedRelease>> result;
    spawnDetached([](FetchFn f, UpdateSource s, auto& out) -> Task<void> {
        out = co_await findUpdate(std::move(f), std::move(s));
    }(fetch, UpdateSource{"http://127.0.0.1:1", {}, "0.1.0", "linux", "x86_64"}, result));
    ASSERT_TRUE(waitFor([&] { return result.has_value(); }));
    EXPECT_FALSE(*result);
    EXPECT_EQ(asked, 0);
}

TEST(UpdateCheckTest, VersionsCompareByTheirNumbers) {
    struct Case {
        const char *a, *b;
        std::optional<bool> newer;
    } cases[] = {{"1.10.0", "1.9.2", true},    {"1.2", "1.2.0", false},
                 {"1.2.1", "1.2", true},       {"0.1.0", "0.1.0", false},
                 {"1.x", "1.0", std::nullopt}, {"", "1.0", std::nullopt}};
    for (const auto& c : cases)
        EXPECT_EQ(isNewerVersion(c.a, c.b), c.newer) << c.a << " vs " << c.b;
}
