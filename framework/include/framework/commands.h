// Command numbers. The framework's own keep their standard values; the
// program's own are numbered from 32775.
#pragma once

#include "framework/types.h"

enum : UINT {
    // The program's commands.
    ID_WINDOW_SYNC_SCROLL = 32775,
    ID_SEARCH_LEFT = 32777,
    ID_SEARCH_RIGHT = 32778,
    ID_VIEW_FONT = 32780,
    ID_VIEW_BYTE_BOUNDARY = 32783,
    ID_VIEW_WORD_BOUNDARY = 32784,
    ID_VIEW_LONG_BOUNDARY = 32785,
    ID_VIEW_NO_BOUNDARY = 32786,
    // View options, each off until the user turns it on.
    ID_VIEW_RECORD_FIELDS = 32787,
    ID_VIEW_LINEAR_ADDRESS = 32788,
    ID_VIEW_ALL_BYTES = 32789,
    // The record check, the address map and "go to".
    ID_RECORD_CHECK = 32800,
    ID_RECORD_FAULT_LIST = 32801,
    ID_RECORD_NEXT_FAULT = 32802,
    ID_RECORD_PREV_FAULT = 32803,
    ID_RECORD_MAP = 32804,
    ID_RECORD_GOTO = 32805,
    // Comparing the shown file with another download file.
    ID_RECORD_COMPARE = 32806,
    ID_RECORD_DIFF_LIST = 32807,
    ID_RECORD_NEXT_DIFF = 32808,
    ID_RECORD_PREV_DIFF = 32809,
    // The content shown against the one shown before the file was read again.
    ID_RECORD_COMPARE_PREVIOUS = 32810,
    // The first line of the next or previous address range.
    ID_RECORD_NEXT_RANGE = 32811,
    ID_RECORD_PREV_RANGE = 32812,
    // The build's ELF file that names the addresses.
    ID_RECORD_OPEN_ELF = 32830,

    // The framework's commands.
    ID_FILE_NEW = 57600,
    ID_FILE_OPEN = 57601,
    ID_FILE_CLOSE = 57602,
    ID_FILE_SAVE = 57603,
    ID_FILE_SAVE_AS = 57604,
    ID_FILE_PRINT_SETUP = 57606,
    ID_FILE_PRINT = 57607,
    ID_FILE_PRINT_DIRECT = 57608,
    ID_FILE_PRINT_PREVIEW = 57609,
    ID_FILE_MRU_FILE1 = 57616,
    ID_FILE_MRU_FILE2 = 57617,
    ID_FILE_MRU_FILE3 = 57618,
    ID_FILE_MRU_FILE4 = 57619,
    ID_EDIT_COPY = 57634,
    ID_EDIT_CUT = 57635,
    ID_EDIT_PASTE = 57637,
    ID_EDIT_UNDO = 57643,
    ID_APP_ABOUT = 57664,
    ID_APP_EXIT = 57665,
    ID_NEXT_PANE = 57680,
    ID_PREV_PANE = 57681,
    ID_VIEW_TOOLBAR = 59392,
    ID_VIEW_STATUS_BAR = 59393,

    ID_SEPARATOR = 0,
    ID_INDICATOR_KANA = 59648 - 6,  // below the splitter's pane ids; never routed
    ID_INDICATOR_CAPS = 59648 - 5,
    ID_INDICATOR_NUM = 59648 - 4,
    ID_INDICATOR_SCRL = 59648 - 3,
    AFX_IDW_PANE_FIRST = 59648,

    IDR_MAINFRAME = 128,
    IDD_ABOUTBOX = 100,

    // Strings of the framework's string table.
    AFX_IDS_APP_TITLE = 57344,
    AFX_IDS_IDLEMESSAGE = 57345,
    AFX_IDS_OPENFILE = 61440,
    AFX_IDS_SAVEFILE = 61441,
    AFX_IDS_ALLFILTER = 61442,
    AFX_IDS_UNTITLED = 61443,
    AFX_IDS_PREVIEW_CLOSE = 61445,
};
