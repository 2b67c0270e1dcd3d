/*
 * Forwards to the update module's cached server-version query.
 */
#include "update/server_version.h"

#include "update/update_program.h"

int GetServerVersion()
{
    return UpdateProgram().GetServerVersion();
}
