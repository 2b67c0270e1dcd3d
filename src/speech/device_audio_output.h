#pragma once

#include "speech/audio_output.h"

#include <QAudioDevice>
#include <QRegularExpression>

#include <memory>

class QAudioSink;
class QIODevice;
class QMediaDevices;
class QTimer;

// Sound through the platform's audio system (Qt Multimedia). A headset or headphones, where the
// audio system lists one, is preferred over the loudspeaker and counts as private; a device
// that comes or goes is noticed at once.
class DeviceAudioOutput : public AudioOutput
{
    Q_OBJECT
public:
    // `headsetPattern` tells a headset by the name the audio system gives it.
    explicit DeviceAudioOutput(const QRegularExpression &headsetPattern, QObject *parent = nullptr);
    ~DeviceAudioOutput() override;

    static QRegularExpression defaultHeadsetPattern();

    bool isAvailable() const override { return !m_device.isNull(); }
    QString problem() const override;
    QString deviceName() const override { return m_device.description(); }
    bool isPrivate() const override { return m_private; }

    void begin(int sampleRate) override;
    void write(const QByteArray &pcm) override;
    void stop() override;

private:
    void chooseDevice();
    void feed();

    QRegularExpression m_headsetPattern;
    QMediaDevices *m_devices;
    QAudioDevice m_device;
    bool m_private = false;
    std::unique_ptr<QAudioSink> m_sink;
    QIODevice *m_io = nullptr;
    int m_sampleRate = 0;
    QByteArray m_waiting;
    QTimer *m_feeder;
};
