#include "platform/stop_requests.h"

namespace platform {
namespace {

// A Windows service or session end closes the windows; there is no signal to listen for.
class NoStopRequests : public StopRequests
{
public:
    using StopRequests::StopRequests;
    bool requested() const override { return false; }
};

} // namespace

std::unique_ptr<StopRequests> listenForStopRequests(QObject *parent)
{
    return std::make_unique<NoStopRequests>(parent);
}

} // namespace platform
