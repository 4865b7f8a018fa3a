// Go to by address: the first line whose data record holds an address.
#pragma once

#include "records/address_set.h"
#include "framework/services.h"
#include "records/whole_file_pass.h"
#include "base/types.h"

// The first line whose data record holds address (Intel HEX bases applied)
// into *pLine, or -1; *pLine is -1 too when the search is cancelled.
PassResult FindAddressLine(const CString& path, bool bIntelHex, LoadAddress address, LineIndex* pLine,
                           IProgressIndicator* pProgress = nullptr);
