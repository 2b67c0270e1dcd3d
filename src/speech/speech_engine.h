#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// A speech synthesizer: text in, sound out as mono signed 16-bit PCM at sampleRate(). What it
// renders goes to the caller piece by piece, so that playing can start before the rest is made.
class SpeechEngine
{
public:
    virtual ~SpeechEngine() = default;

    // Loads the voice; false with the reason in problem() when the engine or voice is missing.
    virtual bool open(const QString &voice) = 0;
    virtual bool isOpen() const = 0;
    virtual QString problem() const = 0;
    virtual int sampleRate() const = 0;

    // Gets each rendered piece; returning false stops the rendering (the text was interrupted).
    using PieceSink = std::function<bool(const QByteArray &pcm)>;
    // Renders the text on the calling thread; false when the engine failed (not when stopped).
    virtual bool render(const QString &text, const PieceSink &piece) = 0;
};
