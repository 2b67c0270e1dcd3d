#include "ui/after_repaint.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <utility>

namespace {

QEvent::Type afterRepaintEvent()
{
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}

// Lives with its context until its event comes, then runs the work once.
class WorkAfterRepaint : public QObject
{
public:
    WorkAfterRepaint(QObject *context, std::function<void()> work)
        : QObject(context)
        , m_work(std::move(work))
    {
        // A window's repaint is posted at low priority too: among equals, first posted first.
        QCoreApplication::postEvent(this, new QEvent(afterRepaintEvent()), Qt::LowEventPriority);
    }

    bool event(QEvent *event) override
    {
        if (event->type() != afterRepaintEvent())
            return QObject::event(event);
        const std::function<void()> work = std::exchange(m_work, {});
        deleteLater();
        if (work)
            work();
        return true;
    }

private:
    std::function<void()> m_work;
};

} // namespace

void RunAfterRepaint(QObject *context, std::function<void()> work)
{
    new WorkAfterRepaint(context, std::move(work));
}
