#include "platform/linux/Mpg123Decoder.h"

#include <QFile>

#include <mpg123.h>

#include <memory>

namespace Mpg123Decoder {

namespace {

struct HandleDeleter {
    void operator()(mpg123_handle* h) const
    {
        mpg123_close(h);
        mpg123_delete(h);
    }
};

QString failure(const QString& what, const char* detail)
{
    return QStringLiteral("音频文件无法解码：") + what +
           (detail && *detail ? QStringLiteral("（") + QString::fromUtf8(detail) + QStringLiteral("）") : QString());
}

} // namespace

Result<DecodedAudio, QString> decodeFile(const QString& path)
{
    using R = Result<DecodedAudio, QString>;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return R::failure(QStringLiteral("无法读取音频文件：") + path);
    const QByteArray bytes = file.readAll();
    if (bytes.isEmpty()) return R::failure(failure(QStringLiteral("文件是空的"), nullptr));

#if MPG123_API_VERSION < 46
    mpg123_init();
#endif
    int error = MPG123_OK;
    std::unique_ptr<mpg123_handle, HandleDeleter> handle(mpg123_new(nullptr, &error));
    if (!handle) return R::failure(failure(QStringLiteral("解码器无法创建"), mpg123_plain_strerror(error)));
    mpg123_param(handle.get(), MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    // Signed 16-bit at whatever rate and channel count the file has.
    mpg123_format_none(handle.get());
    for (long rate : {8000L, 11025L, 12000L, 16000L, 22050L, 24000L, 32000L, 44100L, 48000L})
        mpg123_format(handle.get(), rate, MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    if (mpg123_open_feed(handle.get()) != MPG123_OK)
        return R::failure(failure(QStringLiteral("解码器无法打开"), mpg123_strerror(handle.get())));

    DecodedAudio audio;
    QByteArray buffer(64 * 1024, Qt::Uninitialized);
    size_t done = 0;
    int status =
        mpg123_decode(handle.get(), reinterpret_cast<const unsigned char*>(bytes.constData()), size_t(bytes.size()),
                      reinterpret_cast<unsigned char*>(buffer.data()), size_t(buffer.size()), &done);
    for (;;) {
        if (status == MPG123_NEW_FORMAT) {
            long rate = 0;
            int channels = 0;
            int encoding = 0;
            mpg123_getformat(handle.get(), &rate, &channels, &encoding);
            if (audio.sampleRate != 0 && (audio.sampleRate != int(rate) || audio.channelCount != channels))
                return R::failure(failure(QStringLiteral("文件中途改变了音频格式"), nullptr));
            audio.sampleRate = int(rate);
            audio.channelCount = channels;
        } else if (status == MPG123_ERR) {
            return R::failure(failure(QStringLiteral("数据损坏"), mpg123_strerror(handle.get())));
        }
        audio.pcm.append(buffer.constData(), qsizetype(done));
        if (status == MPG123_NEED_MORE || status == MPG123_DONE) break;
        status = mpg123_decode(handle.get(), nullptr, 0, reinterpret_cast<unsigned char*>(buffer.data()),
                               size_t(buffer.size()), &done);
    }
    if (audio.sampleRate == 0 || audio.pcm.isEmpty())
        return R::failure(failure(QStringLiteral("文件中没有可播放的 MP3 音频"), nullptr));
    return R::success(std::move(audio));
}

} // namespace Mpg123Decoder
