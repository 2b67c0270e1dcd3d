#include "kiosk/kiosk_application.h"
#include "suite/file_version.h"

NUVO_EMBED_VERSION_MARK();

int main(int argc, char *argv[])
{
    return runKiosk(argc, argv);
}
