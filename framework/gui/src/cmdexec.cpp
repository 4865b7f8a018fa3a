/*
 * Runs command nID through its route only while the route's update pass leaves it enabled. A file
 * error or a memory shortage becomes a message box, and the command still counts as handled.
 */
#include "framework/gui/cmdexec.h"

#include "framework/cmdtarget.h"
#include "base/file.h"
#include "framework/gui/resstrings.h"
#include "framework/services.h"

#include <new>

BOOL ExecuteCommand(const CCommandRoute& route, UINT nID)
{
    CCmdUI state;
    state.m_nID = nID;
    route.Update(&state);
    if (!state.m_bEnabled)
        return FALSE;
    try {
        return route.Execute(nID);
    } catch (const CFileException& e) {
        AfxMessageBox(e.GetErrorMessage());
    } catch (const std::bad_alloc&) {
        AfxMessageBox(AfxLoadSjisString(AFX_IDP_OUT_OF_MEMORY));
    }
    // Reached only after a caught exception has been reported, so the caller sees TRUE and does
    // not try the command elsewhere.
    return TRUE;
}
