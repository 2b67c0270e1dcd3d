/*
 * Writes PCM to a QIODevice as it is given and keeps a running byte count. It also keeps a list of
 * sounds, one for each begin, each with its offset in the PCM, its rate and its length. For WAV,
 * the first begin writes a 44-byte header with a zero data length. finish, which the destructor
 * also runs, seeks back and rewrites that header with the total length and the first sound's rate;
 * a sequential device is left as it is.
 */
#include "speech/file_audio_sink.h"

#include <QFileDevice>
#include <QIODevice>
#include <QtEndian>

namespace {

constexpr int kWavHeaderBytes = 44;

void putLe32(char *at, quint32 value)
{
    qToLittleEndian(value, at);
}

void putLe16(char *at, quint16 value)
{
    qToLittleEndian(value, at);
}

QByteArray wavHeader(int sampleRate, quint32 dataBytes)
{
    QByteArray header(kWavHeaderBytes, '\0');
    char *h = header.data();
    memcpy(h, "RIFF", 4);
    // The RIFF size counts everything after its own 8 bytes: the 36 header bytes that follow plus
    // the data. So 1000 PCM bytes give 1036.
    putLe32(h + 4, 36 + dataBytes);
    memcpy(h + 8, "WAVEfmt ", 8);
    putLe32(h + 16, 16);
    putLe16(h + 20, 1); // PCM
    putLe16(h + 22, 1); // mono
    putLe32(h + 24, quint32(sampleRate));
    // These are the byte rate and the block align for mono 16-bit sound. 22050 Hz gives 44100
    // bytes a second and 2 bytes a frame.
    putLe32(h + 28, quint32(sampleRate) * 2);
    putLe16(h + 32, 2);
    putLe16(h + 34, 16);
    memcpy(h + 36, "data", 4);
    putLe32(h + 40, dataBytes);
    return header;
}

} // namespace

FileAudioSink::FileAudioSink(QIODevice *device, Format format, QObject *parent)
    : AudioOutput(parent)
    , m_device(device)
    , m_format(format)
{}

FileAudioSink::~FileAudioSink()
{
    finish();
}

bool FileAudioSink::isAvailable() const
{
    return m_device && m_device->isWritable();
}

QString FileAudioSink::problem() const
{
    return isAvailable() ? QString() : QStringLiteral("the sound file is not open for writing");
}

QString FileAudioSink::deviceName() const
{
    const auto *file = qobject_cast<const QFileDevice *>(m_device);
    return file ? QStringLiteral("sound file ") + file->fileName() : QStringLiteral("sound buffer");
}

void FileAudioSink::setPrivate(bool headset)
{
    if (headset == m_private)
        return;
    m_private = headset;
    emit availabilityChanged();
}

void FileAudioSink::begin(int sampleRate)
{
    if (!isAvailable())
        return;
    if (m_format == Format::Wav && !m_headerWritten)
        writeWavHeader(sampleRate);
    m_sounds.append({m_pcmBytes, sampleRate, 0});
}

void FileAudioSink::write(const QByteArray &pcm)
{
    // PCM written before any begin has no sound to count against, so it is dropped.
    if (!isAvailable() || m_sounds.isEmpty())
        return;
    const qint64 written = m_device->write(pcm);
    if (written > 0) {
        m_pcmBytes += written;
        m_sounds.last().bytes += written;
    }
}

// What is written to a file has been "played" already: nothing to take back.
void FileAudioSink::stop() {}

void FileAudioSink::writeWavHeader(int sampleRate)
{
    m_device->write(wavHeader(sampleRate, 0));
    m_headerWritten = true;
}

void FileAudioSink::finish()
{
    if (m_format != Format::Wav || !m_headerWritten || !isAvailable() || m_device->isSequential())
        return;
    const qint64 end = m_device->pos();
    // The write position is put back to the end afterwards, so later writes still append rather
    // than overwrite the header.
    m_device->seek(0);
    m_device->write(
            wavHeader(m_sounds.isEmpty() ? 0 : m_sounds.first().sampleRate, quint32(m_pcmBytes)));
    m_device->seek(end);
}
