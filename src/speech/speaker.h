#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>

class AudioOutput;
class QThread;
class SpeechEngine;

// Speaks texts through a synthesizer into a sound output. Rendering runs on a thread of its own
// and is played piece by piece as it comes, so the window never waits for it; whatever is said
// next interrupts what is being said.
class Speaker : public QObject
{
    Q_OBJECT
public:
    Speaker(std::unique_ptr<SpeechEngine> engine, AudioOutput *output, QObject *parent = nullptr);
    ~Speaker() override;

    // Loads the voice; false when the synthesizer or the voice is missing (see problem()).
    bool open(const QString &voice);
    bool speechWorks() const;
    bool soundWorks() const;
    // Why speech or sound does not work; empty when both do.
    QString problem() const;
    AudioOutput *output() const { return m_output; }
    // Sound goes to another output from now on; not owned.
    void setOutput(AudioOutput *output);

    // Speaks the texts one after the other, interrupting whatever is playing.
    void say(const QStringList &texts);
    void say(const QString &text) { say(QStringList{text}); }
    // Speaks after what is playing now.
    void sayAfter(const QString &text);
    // A short tone that interrupts; then the text, when there is one.
    void warn(const QString &text = QString());
    // Silence at once.
    void stop();
    bool isSpeaking() const { return m_pending > 0; }

    // The tone as PCM at the rate given (tests and the sound file hear the same tone).
    static QByteArray tone(int sampleRate);

signals:
    // A text went to the synthesizer, in the order it will be heard.
    void textQueued(const QString &text);
    // The first sound of what was asked went to the output.
    void soundStarted();
    // Everything asked has been rendered and handed to the output.
    void finished();

private:
    void interrupt();
    void queue(const QString &text);
    void onPiece(quint64 group, const QByteArray &pcm);
    void onRendered(quint64 group);
    int sampleRate() const;

    std::unique_ptr<SpeechEngine> m_engine;
    AudioOutput *m_output;
    QThread *m_thread;
    QObject *m_worker;
    // What is being said: renderings of an older group stop at their next piece.
    std::shared_ptr<std::atomic<quint64>> m_group;
    bool m_begun = false;
    bool m_soundStarted = false;
    int m_pending = 0;
};
