#include "platform/linux/Ed25519BundleVerifier.h"

#include "platform/BundleManifest.h"

#include <QFile>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

Result<Unit, QString> Ed25519BundleVerifier::verify(const QString& bundlePath, const QString& publicKeyPath)
{
    using R = Result<Unit, QString>;

    QFile keyFile(publicKeyPath);
    if (publicKeyPath.isEmpty() || !keyFile.open(QIODevice::ReadOnly))
        return R::failure(QStringLiteral("当前 App 没有更新公钥"));
    const QByteArray pem = keyFile.readAll();
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.constData(), int(pem.size())), &BIO_free);
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr) : nullptr, &EVP_PKEY_free);
    if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_ED25519)
        return R::failure(QStringLiteral("当前 App 的更新公钥无效"));

    // The listing refuses special files first, so the signature read below
    // cannot block on a FIFO.
    const auto manifest = BundleManifest::build(bundlePath);
    if (!manifest) return R::failure(manifest.error());

    QFile signatureFile(bundlePath + QLatin1Char('/') + BundleManifest::signatureFile);
    if (!signatureFile.open(QIODevice::ReadOnly)) return R::failure(QStringLiteral("App 没有签名"));
    const QByteArray signature = signatureFile.readAll();

    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    const bool valid =
        context && EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
        EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
                         size_t(signature.size()), reinterpret_cast<const unsigned char*>(manifest.value().constData()),
                         size_t(manifest.value().size())) == 1;
    if (!valid) return R::failure(QStringLiteral("签名和 App 内容不符"));
    return R::success({});
}
