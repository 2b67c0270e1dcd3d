#include "suite/update_server.h"

int GetServerVersion()
{
    // No update server is configured for this program yet, so none can answer: the peer
    // network and the kiosk's own administration listener are used.
    return 0;
}
