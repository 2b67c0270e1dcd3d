/*
 * Turns every box call into a MessageBoxRequest and hands it to one installed presenter, which is
 * the console presenter until the application or a MessageRecorder replaces it. The Show and Ask
 * functions first call the before-box hook, translate or rewrite the text, and then go through
 * present. When unattended, present cuts the detail from the text and adds the time-out. Each
 * ForStaff overload calls reportedForStaff first; when unattended the box is logged or raised as
 * an attention item, and the call returns without showing anything. The unattended flag and the
 * box seconds are atomics shared by all callers.
 */
#include "core/messages.h"

#include "core/kiosk_log.h"
#include "core/needs_attention.h"
#include "core/translation.h"

#include <QRegularExpression>

#include <atomic>
#include <cstdio>
#include <utility>

namespace {

// Without a window system (tools, services) a box becomes a line on standard error.
class ConsolePresenter : public MessagePresenter
{
public:
    int present(const MessageBoxRequest &request) override
    {
        std::fprintf(stderr, "%s: %s\n", qPrintable(request.caption), qPrintable(request.text));
        // With nobody to answer, a question gets no and every other kind gets ok.
        return request.kind == MessageKind::Confirmation ? mrNo : mrOk;
    }
};

ConsolePresenter g_consolePresenter;
// setMessagePresenter falls back to the console presenter, so this pointer is never null.
MessagePresenter *g_presenter = &g_consolePresenter;
std::function<void(bool now)> g_beforeBoxShown; // installed by the progress link
std::atomic<bool> g_unattended = false;
std::atomic<int> g_boxSeconds = kStartupBoxSeconds;

// A suite message is a sentence for a person, an empty line, then the error's own text. Nobody
// at an unattended kiosk can use the error's text: it goes to the log, the sentence is shown.
QString sentenceForPatient(const QString &text, MessageKind kind)
{
    // Questions and balloons keep their full text; other kinds are cut only when unattended.
    if (!g_unattended || kind == MessageKind::Confirmation || kind == MessageKind::Balloon)
        return text;
    // Matches two line breaks of any style with only spaces or tabs between them. For "A\r \r\nB",
    // "A" is shown and "B" is logged.
    static const QRegularExpression emptyLine(
            QStringLiteral("(?:\\r\\n|\\r(?!\\n)|\\n)[ \\t]*(?:\\r\\n|\\r(?!\\n)|\\n)"));
    const QRegularExpressionMatch match = emptyLine.match(text);
    // A text without an empty line is shown whole, with nothing logged as detail.
    if (!match.hasMatch())
        return text;
    qCInfo(lcBoxes).noquote() << "detail of the box:" << text.mid(match.capturedEnd()).simplified();
    return text.left(match.capturedStart());
}

int present(MessageKind kind,
            const QString &caption,
            const QString &text,
            QPoint point = {},
            int safeAnswer = mrOk)
{
    MessageBoxRequest request{kind, caption, sentenceForPatient(text, kind), point};
    request.safeAnswer = safeAnswer;
    // Balloons never get a time-out, and attended boxes keep 0, which means they stay until
    // answered.
    if (g_unattended && kind != MessageKind::Balloon)
        request.timeoutSeconds = g_boxSeconds;
    // Logs the text after cutting, so the detail is logged only once, by sentenceForPatient.
    if (kind != MessageKind::Balloon)
        qCInfo(lcBoxes).noquote() << "box:" << request.text.simplified();
    return g_presenter->present(request);
}

// True when the box is not put to the person at the screen; the caller then takes the safe answer.
bool reportedForStaff(const QString &text, const ForStaff &staff)
{
    // Attended: returns false so that the caller shows the box itself.
    if (!g_unattended)
        return false;
    const QString reason = text.simplified();
    // Without a named item only a log line is written. With one, the item stands in NeedsAttention
    // until it is cleared.
    if (staff.attention.isEmpty())
        qCInfo(lcBoxes).noquote() << "not shown to a patient:" << reason;
    else
        RaiseAttention(staff.attention, reason);
    return true;
}

} // namespace

void SetUnattended(bool unattended)
{
    g_unattended = unattended;
}

bool IsUnattended()
{
    return g_unattended;
}

void SetBoxSeconds(int seconds)
{
    // Raises values below 1 to 1, because 0 would mean a box without a time-out.
    g_boxSeconds = qMax(1, seconds);
}

int BoxSeconds()
{
    return g_boxSeconds;
}

void DismissBoxes()
{
    g_presenter->dismissAll();
}

QString CountdownBaseText(const QString &message)
{
    return message + QLatin1Char('\n') + Translate(QStringLiteral("eller vänta"));
}

QString CountdownText(const QString &baseText, int secondsLeft)
{
    // Uses the singular only for exactly 1; 0 and all other counts take the plural.
    const QString unit = secondsLeft == 1 ? Translate(QStringLiteral(" sekund"))
                                          : Translate(QStringLiteral(" sekunder"));
    return baseText + QStringLiteral("......") + QString::number(secondsLeft) + unit;
}

void setBeforeBoxShown(std::function<void(bool now)> hook)
{
    g_beforeBoxShown = std::move(hook);
}

void BeforeBoxShown(bool now)
{
    if (g_beforeBoxShown)
        g_beforeBoxShown(now);
}

void setMessagePresenter(MessagePresenter *presenter)
{
    // A null presenter restores the console one.
    g_presenter = presenter ? presenter : &g_consolePresenter;
}

MessagePresenter *messagePresenter()
{
    return g_presenter;
}

// Remembers the presenter it replaces and restores it in the destructor, so recorders nest when
// they are destroyed in reverse order.
MessageRecorder::MessageRecorder()
    : m_previous(messagePresenter())
{
    setMessagePresenter(this);
}

MessageRecorder::~MessageRecorder()
{
    setMessagePresenter(m_previous);
}

int MessageRecorder::present(const MessageBoxRequest &request)
{
    m_boxes.append(request);
    if (request.kind == MessageKind::Confirmation)
        return m_nextAnswer;
    return mrOk;
}

QString RewriteRowConflict(const QString &text, bool *applied)
{
    QString result = text;
    // Searches for the English text first and tries the Swedish one only when the English is
    // absent. Only the first occurrence is replaced.
    qsizetype at = result.indexOf(kRowConflictEnglish, 0, Qt::CaseSensitive);
    qsizetype length = kRowConflictEnglish.size();
    if (at < 0) {
        at = result.indexOf(kRowConflictSwedish, 0, Qt::CaseSensitive);
        length = kRowConflictSwedish.size();
    }
    // applied may be null when the caller does not need the flag.
    if (applied)
        *applied = at >= 0;
    if (at < 0)
        return result;
    const QString explanation
            = Translate(QStringLiteral("Uppgifterna kan ha ändrats av en annan användare."))
              + QLatin1Char('\r')
              + Translate(QStringLiteral("Om möjligt, kopiera dina ändringar till klippbordet."))
              + QStringLiteral("\r\r")
              + Translate(QStringLiteral("Tryck sedan Ångra för att se de aktuella uppgifterna."));
    result.replace(at, length, explanation);
    return result;
}

QString QueryFailureText(const QString &sql, const QString &errorMessage)
{
    return Translate(QStringLiteral("Det gick inte att utföra SQL-frågan:")) + QLatin1Char(' ')
           + sql + QStringLiteral("!\r\r") + errorMessage;
}

void ShowInfo(const QString &text)
{
    BeforeBoxShown(true);
    present(MessageKind::Information, QStringLiteral("Information"), Translate(text));
}

void ShowInfo(const QString &text, const ForStaff &staff)
{
    // The staff report gets the translated text too, so the log shows what the box would have
    // said.
    if (!reportedForStaff(Translate(text), staff))
        ShowInfo(text);
}

void ShowError(const QString &text)
{
    BeforeBoxShown(true);
    // Error text is not translated here; only the row-conflict message is replaced.
    present(MessageKind::Error, QStringLiteral("Error"), RewriteRowConflict(text));
}

void ShowError(const QString &text, const ForStaff &staff)
{
    if (!reportedForStaff(text, staff))
        ShowError(text);
}

void ShowNotice(const QString &text)
{
    BeforeBoxShown(true);
    bool conflict = false;
    const QString shown = RewriteRowConflict(text, &conflict);
    // A row conflict is shown as a warning and anything else as information.
    if (conflict)
        present(MessageKind::Warning, QStringLiteral("Warning"), shown);
    else
        present(MessageKind::Information, QStringLiteral("Information"), shown);
}

void ShowNotice(const QString &text, const ForStaff &staff)
{
    if (!reportedForStaff(text, staff))
        ShowNotice(text);
}

int AskYesNo(const QString &text, int safeAnswer)
{
    BeforeBoxShown(true);
    return present(
            MessageKind::Confirmation, QStringLiteral("Confirm"), Translate(text), {}, safeAnswer);
}

int AskYesNo(const QString &text, int safeAnswer, const ForStaff &staff)
{
    // Unattended: returns safeAnswer without asking anyone.
    return reportedForStaff(Translate(text), staff) ? safeAnswer : AskYesNo(text, safeAnswer);
}

int AskYesNoPlain(const QString &text, int safeAnswer)
{
    BeforeBoxShown(true);
    // Passes the text untranslated, unlike AskYesNo.
    return present(MessageKind::Confirmation, QStringLiteral("Confirm"), text, {}, safeAnswer);
}

int AskYesNoPlain(const QString &text, int safeAnswer, const ForStaff &staff)
{
    return reportedForStaff(text, staff) ? safeAnswer : AskYesNoPlain(text, safeAnswer);
}

void ShowBalloonInfo(const QString &text, QPoint screenPoint)
{
    BeforeBoxShown(true);
    present(MessageKind::Balloon,
            Translate(QStringLiteral("Information")),
            text + QLatin1Char('\r'),
            screenPoint);
}

void ShowPlainMessage(const QString &text, const QString &caption, MessageKind icon)
{
    // Still goes through present, so the unattended time-out and the cutting of the detail apply
    // here as well.
    present(icon, caption, text);
}

void ShowPlainMessage(const QString &text,
                      const QString &caption,
                      MessageKind icon,
                      const ForStaff &staff)
{
    if (!reportedForStaff(text, staff))
        ShowPlainMessage(text, caption, icon);
}
