#pragma once

#include "core/messages.h"

#include <QList>

class QEventLoop;

// Nobody in front of the kiosk: every box is recorded and left alone. A box with a time-out
// gives its safe answer when its time has passed (the event loop runs meanwhile, as it does
// under a real box) or when it is dismissed; a box without one would wait for ever, so it is
// counted as unbounded and given up after a guard time. Installs itself while alive.
class AbsentPerson : public MessagePresenter
{
public:
    static constexpr int kUnboundedGuardMs = 120 * 1000;

    AbsentPerson();
    ~AbsentPerson() override;
    AbsentPerson(const AbsentPerson &) = delete;
    AbsentPerson &operator=(const AbsentPerson &) = delete;

    int present(const MessageBoxRequest &request) override;
    void dismissAll() override;

    const QList<MessageBoxRequest> &boxes() const { return m_boxes; }
    // Boxes that had no time of their own: each would have held an unattended kiosk.
    int unboundedBoxes() const { return m_unbounded; }
    // Boxes open right now.
    int openBoxes() const { return int(m_loops.size()); }

private:
    QList<MessageBoxRequest> m_boxes;
    QList<QEventLoop *> m_loops;
    int m_unbounded = 0;
    MessagePresenter *m_previous = nullptr;
};
