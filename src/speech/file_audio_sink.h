#pragma once

#include "speech/audio_output.h"

#include <QList>

class QIODevice;

// Sound written to a file or any other QIODevice instead of a sound card, as a WAV file or as
// bare PCM: a kiosk without a device can still be heard afterwards, and the rendering can be
// measured. It writes as fast as it is given; nothing is paced.
class FileAudioSink : public AudioOutput
{
    Q_OBJECT
public:
    enum class Format { RawPcm, Wav };

    // The device must be open for writing; it is not owned.
    FileAudioSink(QIODevice *device, Format format, QObject *parent = nullptr);
    ~FileAudioSink() override;

    bool isAvailable() const override;
    QString problem() const override;
    QString deviceName() const override;
    bool isPrivate() const override { return m_private; }
    // A headset on the file's side (tests): said as the audio system says a plugged one.
    void setPrivate(bool headset);

    void begin(int sampleRate) override;
    void write(const QByteArray &pcm) override;
    void stop() override;

    // Completes a WAV file's header with the length written so far.
    void finish();

    // Where each sound began in the PCM written (bytes after any header), with its rate.
    struct Sound
    {
        qint64 offset = 0;
        int sampleRate = 0;
        qint64 bytes = 0;
    };
    const QList<Sound> &sounds() const { return m_sounds; }
    qint64 pcmBytes() const { return m_pcmBytes; }

private:
    void writeWavHeader(int sampleRate);

    QIODevice *m_device;
    Format m_format;
    bool m_private = false;
    bool m_headerWritten = false;
    qint64 m_pcmBytes = 0;
    QList<Sound> m_sounds;
};
