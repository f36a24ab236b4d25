// The kinds of clients that talk to the family server, in the order of the client table.
#pragma once

enum TClientType {
    ctUndefined,
    ctClient,
    ctOrderman,
    ctConfig,
    ctTessmar,
    ctServer,
    ctServerTessmar,
    ctSheduler,
    ctUniCli
};
