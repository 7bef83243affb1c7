#pragma once

// The socket context a UDP server keeps per bound address.

#include "network/SocketContext.h"

class CUdpSocketContext : public CSocketContext
{
};
