// The framework's list of strings, in insertion order: a plain vector, so
// that a lookup inside the document's cache window is O(1).
#pragma once

#include "base/types.h"

#include <vector>

using CStringList = std::vector<CString>;
