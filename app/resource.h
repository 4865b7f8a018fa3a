// The main window's resources: the command table with menu texts, keys,
// tool bar pictures and prompts; the menu; the tool bar; the status bar's
// panes; the pictures.
#pragma once

#include "base/types.h"

#include <QSize>

#include <cstddef>

struct CCommandInfo;
struct CMenuInfo;

extern const CCommandInfo kCommandTable[];
extern const size_t kCommandCount;

extern const CMenuInfo kMainMenu[];
extern const size_t kMainMenuCount;

// Tool bar 128: commands in button order, ID_SEPARATOR for a separator.
extern const UINT kToolBarButtons[];
extern const size_t kToolBarButtonCount;
// The tool bar's image strip, one picture per button in button order.
extern const char* const kToolBarImages;
extern const QSize kToolBarImageSize;

extern const UINT kStatusIndicators[];
extern const int kStatusIndicatorCount;

// Makes the pictures reachable; needed once before the first use, since
// they are linked from a static library.
void InitResources();

// Icon 128 in its two sizes.
extern const char* const kIconSmall;
extern const char* const kIconLarge;
