// Running a command the way a menu item or a key runs it.
#pragma once

#include "framework/types.h"

class CCommandRoute;

// Asks the command's state along the route first and does nothing while it
// is disabled; then runs it. A file error or a lack of memory that escapes
// the handler is shown in a message box and the program goes on. TRUE when
// a handler ran.
BOOL ExecuteCommand(const CCommandRoute& route, UINT nID);
