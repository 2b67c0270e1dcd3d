/*
 * Records each box, then waits in a local event loop until the box's own time-out, the guard time
 * or dismissAll, and returns the request's safe answer; balloons are recorded and return at once.
 */
#include "support/absent_person.h"

#include <QEventLoop>
#include <QTimer>

AbsentPerson::AbsentPerson()
    : m_previous(messagePresenter())
{
    setMessagePresenter(this);
}

AbsentPerson::~AbsentPerson()
{
    // Quits any open loops before the previous presenter is put back.
    dismissAll();
    setMessagePresenter(m_previous);
}

int AbsentPerson::present(const MessageBoxRequest &request)
{
    m_boxes.append(request);
    if (request.kind == MessageKind::Balloon)
        return mrNone;
    if (request.timeoutSeconds <= 0)
        ++m_unbounded;
    const int waitMs
            = request.timeoutSeconds > 0 ? request.timeoutSeconds * 1000 : kUnboundedGuardMs;
    QEventLoop loop;
    QTimer::singleShot(waitMs, &loop, &QEventLoop::quit);
    m_loops.append(&loop);
    loop.exec();
    m_loops.removeAll(&loop);
    return request.safeAnswer;
}

void AbsentPerson::dismissAll()
{
    for (QEventLoop *loop : std::as_const(m_loops))
        loop->quit();
}
