// The state of the lock keys, for the status bar's indicators. Only the X11
// platform tells it; elsewhere every key reads as off and known stays false.
#pragma once

struct CLockKeyState {
    bool known = false;
    bool kana = false;
    bool caps = false;
    bool num = false;
    bool scroll = false;
};

CLockKeyState QueryLockKeys();
