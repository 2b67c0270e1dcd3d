#pragma once

#include <QLoggingCategory>
#include <QMutex>
#include <QRegularExpression>
#include <QString>

#include <algorithm>
#include <utility>
#include <vector>

// Keeps what the log categories write while it lives, for tests that check how often something
// reaches the log. Every line still goes on to the handler before it (Qt Test's, so
// QTest::ignoreMessage keeps working).
class LogCapture
{
public:
    LogCapture()
    {
        s_current = this;
        m_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    // The lines of the category (such as "nuvo.peer") that match the pattern.
    int count(const char *category, const QRegularExpression &pattern) const
    {
        const QMutexLocker lock(&m_mutex);
        return int(std::count_if(m_lines.begin(), m_lines.end(), [&](const auto &line) {
            return line.first == QLatin1String(category) && pattern.match(line.second).hasMatch();
        }));
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        LogCapture *capture = s_current;
        if (!capture)
            return;
        {
            const QMutexLocker lock(&capture->m_mutex);
            capture->m_lines.emplace_back(QString::fromLatin1(context.category), text);
        }
        if (capture->m_previous)
            capture->m_previous(type, context, text);
    }

    inline static LogCapture *s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
    mutable QMutex m_mutex;
    std::vector<std::pair<QString, QString>> m_lines;
};
