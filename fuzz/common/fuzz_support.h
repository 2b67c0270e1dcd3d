#pragma once
// What every fuzz target shares: a scratch folder in memory for the readers that take a file, a
// failure that stops the fuzzer with the input that broke an invariant, and the entry point.
//
// A target is a function of the input bytes. NUVO_FUZZ_TARGET makes it the libFuzzer entry
// point; built with NUVO_FUZZ_REGRESSIONS it is registered instead, so that the regression test
// feeds the saved inputs through the same function.

#include <QByteArray>
#include <QByteArrayView>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QMap>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <stdexcept>

namespace Fuzz {

// An invariant the input broke.
class Broken : public std::logic_error
{
public:
    using std::logic_error::logic_error;
};

// The text with its control characters and everything beyond ASCII written as \u escapes.
inline QString visible(const QString &text)
{
    QString shown;
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() >= 0x7F || c == QLatin1Char('\\'))
            shown += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else
            shown += c;
    }
    return shown;
}

[[noreturn]] inline void
fail(const char *what, const QString &expected = {}, const QString &actual = {})
{
    const QString message = QString::fromLatin1(what) + QStringLiteral("\nexpected: ")
                            + visible(expected) + QStringLiteral("\nactual:   ") + visible(actual);
    std::fprintf(stderr, "%s\n", qPrintable(message));
    throw Broken(message.toStdString());
}

inline void
check(bool holds, const char *what, const QString &expected = {}, const QString &actual = {})
{
    if (!holds)
        fail(what, expected, actual);
}

// A folder of its own for this process, in memory where the machine has /dev/shm.
inline const QTemporaryDir &scratch()
{
    static const QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists()
                                           ? QStringLiteral("/dev/shm/nuvo-fuzz-XXXXXX")
                                           : QDir::tempPath()
                                                     + QStringLiteral("/nuvo-fuzz-XXXXXX"));
    return dir;
}

inline QString scratchFile(const QString &name)
{
    return scratch().filePath(name);
}

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
           && file.write(bytes) == bytes.size();
}

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Takes the input apart: a few bytes that choose, then parts cut at a separator byte.
class Input
{
public:
    explicit Input(QByteArrayView bytes)
        : m_bytes(bytes)
    {}
    bool empty() const { return m_bytes.isEmpty(); }
    QByteArrayView rest() const { return m_bytes; }
    quint8 byte()
    {
        if (m_bytes.isEmpty())
            return 0;
        const quint8 b = quint8(m_bytes.front());
        m_bytes = m_bytes.sliced(1);
        return b;
    }
    // Up to the next separator (or the end); the separator is taken too.
    QByteArrayView part(char separator = '\x01')
    {
        const qsizetype at = m_bytes.indexOf(separator);
        const QByteArrayView part = at < 0 ? m_bytes : m_bytes.first(at);
        m_bytes = at < 0 ? QByteArrayView() : m_bytes.sliced(at + 1);
        return part;
    }

private:
    QByteArrayView m_bytes;
};

using TargetFunction = void (*)(QByteArrayView);

inline QMap<QString, TargetFunction> &targets()
{
    static QMap<QString, TargetFunction> all;
    return all;
}

inline bool registerTarget(const char *name, TargetFunction function)
{
    targets().insert(QString::fromLatin1(name), function);
    return true;
}

} // namespace Fuzz

#ifdef NUVO_FUZZ_REGRESSIONS
#define NUVO_FUZZ_TARGET(name, function) \
    [[maybe_unused]] static const bool function##Registered = Fuzz::registerTarget(name, &function);
#else
#define NUVO_FUZZ_TARGET(name, function) \
    extern "C" int LLVMFuzzerInitialize(int *, char ***argv) \
    { \
        static int argc = 1; \
        static char *args[] = {(*argv)[0], nullptr}; \
        static QCoreApplication application(argc, args); \
        /* The kiosk's log would only slow the fuzzer down. */ \
        QLoggingCategory::setFilterRules(QStringLiteral("nuvo.*=false")); \
        return 0; \
    } \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) \
    { \
        function(QByteArrayView(data, qsizetype(size))); \
        return 0; \
    }
#endif
