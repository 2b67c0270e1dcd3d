#pragma once

#include <QObject>

#include <memory>

namespace platform {

// A request from outside to end the program tidily: the service manager stopping it, the
// machine shutting down, an operator (SIGTERM, SIGINT, SIGHUP on Linux). Once listening, such a
// request no longer ends the process on the spot: it is noted at once and arrives as stopRequested
// on the event loop, so the program can close its connections and say how it ended.
class StopRequests : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Whether a stop was asked for; true from the moment the request came, before the event loop
    // has delivered it.
    virtual bool requested() const = 0;

signals:
    void stopRequested();
};

// Listens from now on; one listener per process.
std::unique_ptr<StopRequests> listenForStopRequests(QObject *parent = nullptr);

} // namespace platform
