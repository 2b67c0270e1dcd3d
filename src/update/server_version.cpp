#include "suite/update_server.h"

#include "suite/update_program.h"

int GetServerVersion()
{
    return UpdateProgram().GetServerVersion();
}
