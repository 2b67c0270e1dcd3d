/*
 * Routes every message box through one replaceable presenter, held in a file-level pointer that
 * starts at a console presenter writing to standard error. Each Show or Ask function hides the
 * progress display, translates or rewrites its text, and hands a request to the current presenter.
 * MessageRecorder installs itself when constructed and reinstalls the presenter it replaced when
 * destroyed, so overlapping recorders must be destroyed in reverse order of creation.
 */
#include "suite/messages.h"

#include "suite/progress.h"
#include "suite/translation.h"

#include <cstdio>

namespace {

// Without a window system (tools, services) a box becomes a line on standard error.
class ConsolePresenter : public MessagePresenter
{
public:
    int present(const MessageBoxRequest &request) override
    {
        std::fprintf(stderr, "%s: %s\n", qPrintable(request.caption), qPrintable(request.text));
        // A console cannot ask, so questions get No and every other box gets Ok.
        return request.kind == MessageKind::Confirmation ? mrNo : mrOk;
    }
};

ConsolePresenter g_consolePresenter;
MessagePresenter *g_presenter = &g_consolePresenter;

int present(MessageKind kind, const QString &caption, const QString &text, QPoint point = {})
{
    return g_presenter->present(MessageBoxRequest{kind, caption, text, point});
}

} // namespace

void setMessagePresenter(MessagePresenter *presenter)
{
    // A null presenter restores the console one, so g_presenter is never null.
    g_presenter = presenter ? presenter : &g_consolePresenter;
}

MessagePresenter *messagePresenter()
{
    return g_presenter;
}

MessageRecorder::MessageRecorder()
    : m_previous(messagePresenter())
{
    setMessagePresenter(this);
}

MessageRecorder::~MessageRecorder()
{
    // Reinstalls the presenter captured at construction, even if a different one was installed in
    // the meantime.
    setMessagePresenter(m_previous);
}

int MessageRecorder::present(const MessageBoxRequest &request)
{
    m_boxes.append(request);
    // Only confirmations get the preset answer, which is mrNo until setNextAnswer is called; every
    // other box returns mrOk.
    if (request.kind == MessageKind::Confirmation)
        return m_nextAnswer;
    return mrOk;
}

QString RewriteRowConflict(const QString &text, bool *applied)
{
    QString result = text;
    // The English text is searched first and the Swedish text only when the English is absent;
    // only the first occurrence is replaced.
    qsizetype at = result.indexOf(kRowConflictEnglish, 0, Qt::CaseSensitive);
    qsizetype length = kRowConflictEnglish.size();
    if (at < 0) {
        at = result.indexOf(kRowConflictSwedish, 0, Qt::CaseSensitive);
        length = kRowConflictSwedish.size();
    }
    if (applied)
        *applied = at >= 0;
    if (at < 0)
        return result;
    const QString explanation = Translate(QStringLiteral("Uppgifterna kan ha ändrats av en annan användare."))
            + QLatin1Char('\r')
            + Translate(QStringLiteral("Om möjligt, kopiera dina ändringar till klippbordet."))
            + QStringLiteral("\r\r")
            + Translate(QStringLiteral("Tryck sedan Ångra för att se de aktuella uppgifterna."));
    // Only the matched conflict text is replaced, so text before and after it is kept; the
    // explanation's lines are joined with \r.
    result.replace(at, length, explanation);
    return result;
}

QString QueryFailureText(const QString &sql, const QString &errorMessage)
{
    return Translate(QStringLiteral("Det gick inte att utföra SQL-frågan:")) + QLatin1Char(' ') + sql
            + QStringLiteral("!\r\r") + errorMessage;
}

void ShowInfo(const QString &text)
{
    HideProgress(true);
    // Information text is translated, whereas ShowError passes its text untranslated and only
    // rewrites a conflict.
    present(MessageKind::Information, QStringLiteral("Information"), Translate(text));
}

void ShowError(const QString &text)
{
    HideProgress(true);
    present(MessageKind::Error, QStringLiteral("Error"), RewriteRowConflict(text));
}

void ShowNotice(const QString &text)
{
    HideProgress(true);
    bool conflict = false;
    // A notice that contained a row conflict is raised to a warning box.
    const QString shown = RewriteRowConflict(text, &conflict);
    if (conflict)
        present(MessageKind::Warning, QStringLiteral("Warning"), shown);
    else
        present(MessageKind::Information, QStringLiteral("Information"), shown);
}

int AskYesNo(const QString &text)
{
    HideProgress(true);
    return present(MessageKind::Confirmation, QStringLiteral("Confirm"), Translate(text));
}

int AskYesNoPlain(const QString &text)
{
    HideProgress(true);
    // Unlike AskYesNo, the text is shown exactly as given.
    return present(MessageKind::Confirmation, QStringLiteral("Confirm"), text);
}

void ShowBalloonInfo(const QString &text, QPoint screenPoint)
{
    HideProgress(true);
    // Only the caption is translated; the text gets a trailing \r, and the screen point travels
    // with the request.
    present(MessageKind::Balloon, Translate(QStringLiteral("Information")), text + QLatin1Char('\r'),
            screenPoint);
}

void ShowPlainMessage(const QString &text, const QString &caption, MessageKind icon)
{
    // Does not hide the progress display, unlike every other function here.
    present(icon, caption, text);
}
