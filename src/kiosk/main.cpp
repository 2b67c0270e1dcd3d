/*
 * Hands the arguments to runKiosk and returns its result as the exit code.
 */
#include "kiosk/kiosk_application.h"

int main(int argc, char *argv[])
{
    return runKiosk(argc, argv);
}
