#pragma once
// Service connections over Unix stream sockets: the service end
// (XPCListener.h) and the client end (XPCClient.h).

#include "Platform/XPC/XPCClient.h"
#include "Platform/XPC/XPCListener.h"
