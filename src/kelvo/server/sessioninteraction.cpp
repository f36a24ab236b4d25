/*
 * Gives callers the interaction routines of the hook table in force.
 */
#include "kelvo/server/sessioninteraction.h"

const TSessionInteraction &SessionInteraction()
{
    return KelvoServerHooks().Interaction;
}
