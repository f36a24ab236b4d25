// The COM connection of the device layer: each job goes through the serial module of its
// port (one per port number), with the write and answer time-outs of the layer's settings.
// With the compatibility switch "zm2" a port stays open between jobs until the deactivation
// interval passes, unless the device connects on demand.
// Its factory, MakeComDevTransport, is declared beside the slot table.
#pragma once

#include "framework/devices/prndevtransport.h"
