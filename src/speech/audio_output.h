#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

// Where the kiosk's sound goes: mono signed 16-bit PCM, one sound after another. A new sound
// drops whatever of the one before is still waiting, so a key press is answered at once.
class AudioOutput : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Whether sound can be played now; the reason in problem() when not.
    virtual bool isAvailable() const = 0;
    virtual QString problem() const = 0;
    // The device as staff know it ("Built-in Audio Analog Stereo", "sound file ...").
    virtual QString deviceName() const = 0;
    // Sound heard only by the patient: a headset or headphones.
    virtual bool isPrivate() const = 0;

    // Starts a new sound at the rate given, dropping what is still waiting of the one before.
    virtual void begin(int sampleRate) = 0;
    // Appends PCM to the sound begun last.
    virtual void write(const QByteArray &pcm) = 0;
    // Silence at once: nothing more of what was written is played.
    virtual void stop() = 0;

signals:
    // The device came or went (a headset plugged in, a sound card lost).
    void availabilityChanged();
};
