#include "framework/gui/lockkeys.h"

#include <QGuiApplication>

#ifdef ZEM_HAVE_X11
// X11's headers define macros (None, Bool, Status, KeyPress) that clash with
// Qt's names, so they come last and stay inside this file.
#include <X11/XKBlib.h>
#endif

namespace {

#ifdef ZEM_HAVE_X11
bool IndicatorOn(Display* display, const char* name)
{
    const Atom atom = XInternAtom(display, name, True);
    if (atom == 0)
        return false;
    Bool on = False;
    if (!XkbGetNamedIndicator(display, atom, nullptr, &on, nullptr, nullptr))
        return false;
    return on != False;
}
#endif

} // namespace

CLockKeyState QueryLockKeys()
{
    CLockKeyState state;
#ifdef ZEM_HAVE_X11
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 ? x11->display() : nullptr;
    if (!display)
        return state;
    state.known = true;
    state.caps = IndicatorOn(display, "Caps Lock");
    state.num = IndicatorOn(display, "Num Lock");
    state.scroll = IndicatorOn(display, "Scroll Lock");
    state.kana = IndicatorOn(display, "Kana");
#endif
    return state;
}
