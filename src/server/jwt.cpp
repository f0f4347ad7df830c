#include "server/jwt.h"

#include <QDateTime>
#include <QJsonDocument>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

namespace tendaro::server {

using cloud::CloudResult;

namespace {

struct BioFree
{
    void operator()(BIO* b) const { BIO_free(b); }
};
using Bio = std::unique_ptr<BIO, BioFree>;
struct X509Free
{
    void operator()(X509* x) const { X509_free(x); }
};
struct CtxFree
{
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct PkeyCtxFree
{
    void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};

Bio readBio(const QByteArray& pem)
{
    return Bio(BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size())));
}

QByteArray bioText(BIO* bio)
{
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    return n > 0 ? QByteArray(data, static_cast<qsizetype>(n)) : QByteArray();
}

std::shared_ptr<EVP_PKEY> own(EVP_PKEY* key)
{
    return key != nullptr ? std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free) : nullptr;
}

cloud::CloudError badKey(const QString& what)
{
    return cloud::makeError(cloud::code::kInvalidArgument, what);
}

bool isRsa(EVP_PKEY* key)
{
    return key != nullptr && EVP_PKEY_base_id(key) == EVP_PKEY_RSA;
}

constexpr auto kB64 = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

} // namespace

CloudResult<RsaKey> RsaKey::fromPrivatePem(const QByteArray& pem)
{
    Bio bio = readBio(pem);
    auto key = own(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    if (!isRsa(key.get())) {
        return tl::make_unexpected(badKey(QStringLiteral("The text holds no RSA private key.")));
    }
    RsaKey out;
    out.key_ = std::move(key);
    out.private_ = true;
    return out;
}

CloudResult<RsaKey> RsaKey::fromPublicPem(const QByteArray& pem)
{
    std::shared_ptr<EVP_PKEY> key;
    if (pem.contains("BEGIN CERTIFICATE")) {
        Bio bio = readBio(pem);
        std::unique_ptr<X509, X509Free> cert(
            bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
        key = own(cert ? X509_get_pubkey(cert.get()) : nullptr);
    } else {
        Bio bio = readBio(pem);
        key = own(bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    }
    if (!isRsa(key.get())) {
        return tl::make_unexpected(badKey(QStringLiteral("The text holds no RSA public key.")));
    }
    RsaKey out;
    out.key_ = std::move(key);
    return out;
}

CloudResult<RsaKey> RsaKey::generate(int bits)
{
    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr));
    EVP_PKEY* made = nullptr;
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), bits) != 1
        || EVP_PKEY_keygen(ctx.get(), &made) != 1) {
        return tl::make_unexpected(badKey(QStringLiteral("No RSA key could be made.")));
    }
    RsaKey out;
    out.key_ = own(made);
    out.private_ = true;
    return out;
}

QByteArray RsaKey::privatePem() const
{
    Bio bio(BIO_new(BIO_s_mem()));
    if (!private_ || !bio
        || PEM_write_bio_PrivateKey(bio.get(), key_.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) {
        return {};
    }
    return bioText(bio.get());
}

QByteArray RsaKey::publicPem() const
{
    Bio bio(BIO_new(BIO_s_mem()));
    if (!key_ || !bio || PEM_write_bio_PUBKEY(bio.get(), key_.get()) != 1) {
        return {};
    }
    return bioText(bio.get());
}

QByteArray RsaKey::selfSignedCertificatePem(const QString& commonName) const
{
    if (!private_) {
        return {};
    }
    std::unique_ptr<X509, X509Free> cert(X509_new());
    Bio bio(BIO_new(BIO_s_mem()));
    if (!cert || !bio) {
        return {};
    }
    const QByteArray cn = commonName.toUtf8();
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(
        name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(cn.constData()), -1, -1, 0);
    X509_set_issuer_name(cert.get(), name);
    if (X509_set_pubkey(cert.get(), key_.get()) != 1 || X509_sign(cert.get(), key_.get(), EVP_sha256()) <= 0
        || PEM_write_bio_X509(bio.get(), cert.get()) != 1) {
        return {};
    }
    return bioText(bio.get());
}

QByteArray RsaKey::signSha256(const QByteArray& data) const
{
    std::unique_ptr<EVP_MD_CTX, CtxFree> ctx(EVP_MD_CTX_new());
    size_t length = 0;
    if (!private_ || !ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key_.get()) != 1
        || EVP_DigestSignUpdate(ctx.get(), data.constData(), static_cast<size_t>(data.size())) != 1
        || EVP_DigestSignFinal(ctx.get(), nullptr, &length) != 1) {
        return {};
    }
    QByteArray signature(static_cast<qsizetype>(length), '\0');
    if (EVP_DigestSignFinal(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length) != 1) {
        return {};
    }
    signature.resize(static_cast<qsizetype>(length));
    return signature;
}

bool RsaKey::verifySha256(const QByteArray& data, const QByteArray& signature) const
{
    std::unique_ptr<EVP_MD_CTX, CtxFree> ctx(EVP_MD_CTX_new());
    return key_ && ctx && !signature.isEmpty()
        && EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key_.get()) == 1
        && EVP_DigestVerifyUpdate(ctx.get(), data.constData(), static_cast<size_t>(data.size())) == 1
        && EVP_DigestVerifyFinal(ctx.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
               static_cast<size_t>(signature.size()))
        == 1;
}

QByteArray base64Url(const QByteArray& bytes)
{
    return bytes.toBase64(kB64);
}

std::optional<QByteArray> fromBase64Url(const QByteArray& text)
{
    auto decoded = QByteArray::fromBase64Encoding(text, kB64 | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        return std::nullopt;
    }
    return *decoded;
}

QString signJwt(QJsonObject header, const QJsonObject& payload, const RsaKey& key)
{
    header.insert(QStringLiteral("alg"), QStringLiteral("RS256"));
    header.insert(QStringLiteral("typ"), QStringLiteral("JWT"));
    const QByteArray input = base64Url(QJsonDocument(header).toJson(QJsonDocument::Compact)) + '.'
        + base64Url(QJsonDocument(payload).toJson(QJsonDocument::Compact));
    const QByteArray signature = key.signSha256(input);
    if (signature.isEmpty()) {
        return {};
    }
    return QString::fromLatin1(input + '.' + base64Url(signature));
}

std::optional<Jwt> parseJwt(const QByteArray& token)
{
    const QList<QByteArray> parts = token.split('.');
    if (parts.size() != 3) {
        return std::nullopt;
    }
    const auto header = fromBase64Url(parts[0]);
    const auto payload = fromBase64Url(parts[1]);
    const auto signature = fromBase64Url(parts[2]);
    if (!header || !payload || !signature) {
        return std::nullopt;
    }
    QJsonParseError e1{};
    QJsonParseError e2{};
    const QJsonDocument h = QJsonDocument::fromJson(*header, &e1);
    const QJsonDocument p = QJsonDocument::fromJson(*payload, &e2);
    if (e1.error != QJsonParseError::NoError || e2.error != QJsonParseError::NoError || !h.isObject()
        || !p.isObject()) {
        return std::nullopt;
    }
    return Jwt{h.object(), p.object(), parts[0] + '.' + parts[1], *signature};
}

std::optional<QJsonObject> verifiedPayload(const QByteArray& token, const RsaKey& key)
{
    const auto jwt = parseJwt(token);
    if (!jwt || jwt->header.value(QStringLiteral("alg")).toString() != QLatin1String("RS256")
        || !key.verifySha256(jwt->signingInput, jwt->signature)) {
        return std::nullopt;
    }
    return jwt->payload;
}

} // namespace tendaro::server
