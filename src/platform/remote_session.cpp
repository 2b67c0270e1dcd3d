/*
 * Lets tests swap the session: current() gives the one set, or the system session when none is.
 */
#include "platform/remote_session.h"

namespace platform {
namespace {
RemoteSession *g_current = nullptr;
}

void RemoteSession::setCurrent(RemoteSession *session)
{
    g_current = session;
}

RemoteSession &RemoteSession::current()
{
    return g_current ? *g_current : system();
}

} // namespace platform
