/*
 * Starts Xvfb, openbox and the viewer as child processes with posix_spawnp, and drives the viewer
 * through the single Xlib connection that CXServer opens. CXServer must be running first.
 * CWindowManager checks this and gives up otherwise. CViewerProcess keeps the server's Display,
 * which the server's destructor closes, so it must not be used after the server is gone. Every
 * wait is a loop that polls a condition with short sleeps until a deadline. Windows are found by
 * walking the window tree for the viewer's _NET_WM_PID, input is faked through XTEST and XDND
 * client messages, and pictures are read back pixel by pixel.
 */
#include "x11_harness.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

// The POSIX process environment; Spawn copies it, edited by the overrides, for each child.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

void Pause(int milliseconds)
{
    // Out-of-process polling: the program gives no sign when it is done.
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// Starts program with args and the environment changed by overrides
// ("NAME=value"; "NAME=" removes NAME). Standard output and error go to log
// when it is given, else to /dev/null. -1 on failure.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& overrides, const char* log)
{
    // An entry is dropped when it starts with the "NAME=" part of any override, '=' included. So
    // "DISPLAY=:140" removes "DISPLAY=:0" but not "DISPLAYX=1".
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        bool replaced = false;
        for (const std::string& o : overrides)
            replaced = replaced || entry.compare(0, o.find('=') + 1, o, 0, o.find('=') + 1) == 0;
        if (!replaced)
            env.push_back(entry);
    }
    // Overrides with a value are appended after the filtered copy; "WAYLAND_DISPLAY=" ends in '='
    // and so only removes.
    for (const std::string& o : overrides)
        if (o.back() != '=')
            env.push_back(o);

    // argp and envp point into argv and env, which outlive the posix_spawnp call below; the
    // trailing nullptr ends each array as exec requires.
    std::vector<char*> argp;
    for (const std::string& a : argv)
        argp.push_back(const_cast<char*>(a.c_str()));
    argp.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const char* out = log ? log : "/dev/null";
    // File actions run in the child in order. fd 1 is opened first and then duplicated onto fd 2,
    // so output and errors share one file, appended to across runs. stdin reads /dev/null.
    posix_spawn_file_actions_addopen(&actions, 1, out, O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    // posix_spawnp searches PATH for argp[0] and returns an error number rather than setting
    // errno; only zero yields the child's pid.
    const int error = posix_spawnp(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : -1;
}

// Ends the process: a polite request first, then a kill.
void Stop(pid_t pid)
{
    // m_pid members default to -1, so an object whose process never started stops nothing.
    if (pid <= 0)
        return;
    // One that has ended and been waited for already is not ours to signal.
    if (waitpid(pid, nullptr, WNOHANG) < 0 && errno == ECHILD)
        return;
    // SIGTERM first, then up to 5 seconds of polling every 10 ms. ECHILD during polling means the
    // child was already reaped, for example by Alive.
    kill(pid, SIGTERM);
    const auto end = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < end) {
        const pid_t ended = waitpid(pid, nullptr, WNOHANG);
        if (ended == pid || (ended < 0 && errno == ECHILD))
            return;
        Pause(10);
    }
    // SIGKILL cannot be caught, so the blocking waitpid reaps the child and leaves no zombie.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

bool Alive(pid_t pid)
{
    // With WNOHANG, waitpid answers 0 while the child runs. Once it has ended, this call reaps it,
    // so later calls get ECHILD and Stop returns early.
    return pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0;
}

// Installed process-wide by TryStart. Returning here replaces Xlib's default handler, which prints
// and exits. A BadWindow from a window that vanished between calls then fails only that call.
int IgnoreErrors(Display*, XErrorEvent*)
{
    // Windows of the program come and go while they are looked at.
    return 0;
}

// Gives an empty string when the file is missing or unreadable, since getline on a failed stream
// leaves line empty.
std::string ReadFirstLine(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

Atom Intern(Display* display, const char* name)
{
    return XInternAtom(display, name, False);
}

bool PropertyCardinal(Display* display, Window window, Atom property, unsigned long* value)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // Reads one 32-bit unit of any type without deleting the property. Xlib returns format-32 data
    // as an array of C longs, hence the unsigned long read. Anything but exactly one 32-bit item
    // is rejected.
    if (XGetWindowProperty(display, window, property, 0, 1, False, AnyPropertyType, &type, &format, &count, &after,
                           &data) != Success
        || !data)
        return false;
    const bool ok = format == 32 && count == 1;
    if (ok)
        *value = *reinterpret_cast<unsigned long*>(data);
    XFree(data);
    return ok;
}

std::string PropertyText(Display* display, Window window, Atom property)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // Reads up to 4096 32-bit units, that is 16384 bytes. Only 8-bit data becomes text; any other
    // format, or a missing property, gives an empty string.
    if (XGetWindowProperty(display, window, property, 0, 4096, False, AnyPropertyType, &type, &format, &count, &after,
                           &data) != Success
        || !data)
        return std::string();
    std::string text = format == 8 ? std::string(reinterpret_cast<char*>(data), count) : std::string();
    XFree(data);
    return text;
}

bool EndsWith(const std::string& text, const std::string& end)
{
    // The size check keeps the subtraction from wrapping: "x - zem_view" ends with " - zem_view",
    // while "zem_view" is too short and answers false.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The shown windows of process pid for which match answers true, searched
// below the root and inside window managers' frames.
void CollectWindows(Display* display, Window parent, int depth, pid_t pid,
                    const std::function<bool(Window)>& match, std::vector<Window>* found)
{
    Window root = 0;
    Window up = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    // If the query fails, nothing below parent is searched.
    if (!XQueryTree(display, parent, &root, &up, &children, &count))
        return;
    const Atom pidAtom = Intern(display, "_NET_WM_PID");
    for (unsigned int i = 0; i < count; ++i) {
        unsigned long owner = 0;
        XWindowAttributes attributes;
        // A window carrying _NET_WM_PID is treated as a client window and not searched further.
        // One without it, such as a window manager's frame, is searched depth more levels down.
        // Starting at the root with depth 2, windows up to three levels below the root are
        // examined.
        if (PropertyCardinal(display, children[i], pidAtom, &owner)) {
            // Only viewable windows without override_redirect count, so override-redirect popups
            // are skipped even when they carry the pid.
            if (static_cast<pid_t>(owner) == pid && XGetWindowAttributes(display, children[i], &attributes)
                && attributes.map_state == IsViewable && !attributes.override_redirect && match(children[i]))
                found->push_back(children[i]);
        } else if (depth > 0) {
            CollectWindows(display, children[i], depth - 1, pid, match, found);
        }
    }
    if (children)
        XFree(children);
}

} // namespace

std::string CWindowImage::DifferingRows(const CWindowImage& other) const
{
    // Rows can only be compared when both images have the same width and height.
    if (width != other.width || height != other.height)
        return "sizes differ";
    std::ostringstream out;
    int first = -1;
    // first holds the start of the current run of differing rows, or -1. The loop runs one step
    // past the last row, where differs is forced false, so a run reaching the bottom is still
    // closed. For height 5 with rows 1, 2 and 4 differing, the result is "1-2, 4-4".
    for (int y = 0; y <= height; ++y) {
        const bool differs = y < height
                             && !std::equal(pixels.begin() + y * width, pixels.begin() + (y + 1) * width,
                                            other.pixels.begin() + y * width);
        if (differs && first < 0)
            first = y;
        if (!differs && first >= 0) {
            // tellp is 0 only before the first range is written, so ", " goes only between ranges.
            out << (out.tellp() > 0 ? ", " : "") << first << "-" << y - 1;
            first = -1;
        }
    }
    return out.str();
}

bool CWindowImage::SavePpm(const std::string& path) const
{
    std::ofstream out(path, std::ios::binary);
    // The P6 header gives the magic, the width and height, and the maximum channel value 255.
    // Three raw bytes per pixel follow it.
    out << "P6\n" << width << " " << height << "\n255\n";
    for (std::uint32_t p : pixels) {
        // Each char cast keeps the low byte of its shift, giving red, green and blue; 0x123456
        // writes 0x12, 0x34, 0x56.
        const char rgb[3] = {static_cast<char>(p >> 16), static_cast<char>(p >> 8), static_cast<char>(p)};
        out.write(rgb, 3);
    }
    return static_cast<bool>(out);
}

CXServer::CXServer()
{
    int first = 140;
    int last = 199;
    if (const char* range = std::getenv("ZEM_TEST_X_DISPLAYS")) {
        // A single number such as "150" scans one field and makes the range 150-150. A value that
        // does not start with a number keeps the defaults.
        if (std::sscanf(range, "%d-%d", &first, &last) == 1)
            last = first;
    }
    // Numbers are tried in order until one yields an open connection. A message TryStart sets
    // along the way is kept in preference to the generic one below.
    for (int number = first; number <= last && !m_display; ++number)
        TryStart(number);
    if (!m_display && m_error.empty())
        m_error = "no free display number in " + std::to_string(first) + "-" + std::to_string(last);
}

CXServer::~CXServer()
{
    // The connection is closed before Xvfb is stopped.
    if (m_display)
        XCloseDisplay(m_display);
    Stop(m_pid);
}

bool CXServer::TryStart(int number)
{
    const std::string name = ":" + std::to_string(number);
    const std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
    const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
    struct stat info;
    // An X server on display N creates this lock file and Unix socket. If either exists, the
    // number is skipped without starting Xvfb.
    if (stat(lock.c_str(), &info) == 0 || stat(socket.c_str(), &info) == 0)
        return false;  // another server has it, or had it and left its files
    // Listens only on the Unix socket. -noreset keeps the server from resetting when its last
    // client disconnects. Its output is discarded.
    const pid_t pid = Spawn({"Xvfb", name, "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"}, {},
                            nullptr);
    if (pid <= 0) {
        m_error = "Xvfb cannot be started (is the xvfb package installed?)";
        return false;
    }
    const auto end = Clock::now() + std::chrono::seconds(10);
    // Polls every 20 ms for up to 10 seconds, and ends early if Xvfb exits.
    while (Clock::now() < end && Alive(pid)) {
        // The lock file names the server that holds the number: ours, or one
        // that started at the same moment.
        if (ReadFirstLine(lock).find(std::to_string(pid)) != std::string::npos) {
            // The display is opened only once the lock names our pid, so a server that took the
            // number at the same moment is not mistaken for ours.
            if (Display* display = XOpenDisplay(name.c_str())) {
                m_pid = pid;
                m_display = display;
                m_name = name;
                // The handler stays installed for the rest of the process.
                XSetErrorHandler(IgnoreErrors);
                return true;
            }
        }
        Pause(20);
    }
    // A server that never became reachable is stopped, and the constructor moves on to the next
    // number.
    Stop(pid);
    return false;
}

CWindowManager::CWindowManager(CXServer& server)
{
    if (!server.Running())
        return;
    Display* display = server.GetDisplay();
    const Atom check = Intern(display, "_NET_SUPPORTING_WM_CHECK");
    // openbox runs with session management off, on the test server's display; its output is
    // discarded.
    m_pid = Spawn({"openbox", "--sm-disable"}, {"DISPLAY=" + server.Name()}, nullptr);
    const auto end = Clock::now() + std::chrono::seconds(10);
    while (m_pid > 0 && Clock::now() < end && Alive(m_pid)) {
        unsigned long window = 0;
        // Becoming ready is judged by a nonzero window in _NET_SUPPORTING_WM_CHECK on the root. If
        // openbox cannot start, exits, or takes over 10 seconds, Running stays false.
        if (PropertyCardinal(display, DefaultRootWindow(display), check, &window) && window != 0) {
            m_bRunning = true;
            return;
        }
        Pause(20);
    }
}

CWindowManager::~CWindowManager()
{
    Stop(m_pid);
}

CViewerProcess::CViewerProcess(CXServer& server, const std::vector<std::string>& args, const std::string& profile)
    : m_display(server.GetDisplay())
{
    std::vector<std::string> argv{ZEM_VIEW_EXECUTABLE};
    argv.insert(argv.end(), args.begin(), args.end());
    const std::string log = profile + ".log";
    // Sets the display and the profile, selects Qt's xcb platform, and removes WAYLAND_DISPLAY.
    // Output and errors are appended to the profile path plus ".log".
    m_pid = Spawn(argv,
                  {"DISPLAY=" + server.Name(), "ZEM_VIEW_PROFILE=" + profile, "QT_QPA_PLATFORM=xcb",
                   "WAYLAND_DISPLAY="},
                  log.c_str());
    // The pointer rests outside the window, where it hovers over nothing.
    XTestFakeMotionEvent(m_display, 0, 0, 0, CurrentTime);
    // XSync returns once the server has processed the pointer move.
    XSync(m_display, False);
}

CViewerProcess::~CViewerProcess()
{
    Stop(m_pid);
}

bool CViewerProcess::Exited()
{
    return !Alive(m_pid);
}

XWindowId CViewerProcess::WaitForMainWindow(const std::string& title, std::chrono::milliseconds deadline)
{
    const auto end = Clock::now() + deadline;
    while (Clock::now() < end && Alive(m_pid)) {
        std::vector<Window> found;
        // The tree is rescanned every 20 ms. If the program ends, the loop stops and 0 is returned
        // before the deadline.
        CollectWindows(m_display, DefaultRootWindow(m_display), 2, m_pid,
                       [&](Window window) {
                           const std::string name = Title(window);
                           // With no title given, any title ending in " - zem_view" matches;
                           // otherwise the title must be equal.
                           return title.empty() ? EndsWith(name, " - zem_view") : name == title;
                       },
                       &found);
        if (!found.empty())
            return found.front();
        Pause(20);
    }
    return 0;
}

XWindowId CViewerProcess::WaitForWindow(const std::string& title, XWindowId except, std::chrono::milliseconds deadline)
{
    const auto end = Clock::now() + deadline;
    while (Clock::now() < end && Alive(m_pid)) {
        std::vector<Window> found;
        CollectWindows(m_display, DefaultRootWindow(m_display), 2, m_pid,
                       [&](Window window) { return window != except && Title(window) == title; }, &found);
        if (!found.empty())
            return found.front();
        Pause(20);
    }
    return 0;
}

XWindowId CViewerProcess::FocusedWindow() const
{
    Window focus = 0;
    int revert = 0;
    // The focus may also be None (0) or PointerRoot (1) rather than a window.
    XGetInputFocus(m_display, &focus, &revert);
    return focus;
}

bool CViewerProcess::WaitForFocus(XWindowId window, std::chrono::milliseconds deadline)
{
    const auto end = Clock::now() + deadline;
    // Unlike the window waits, this one keeps polling even if the program has ended.
    while (Clock::now() < end) {
        if (FocusedWindow() == window)
            return true;
        Pause(20);
    }
    return false;
}

void CViewerProcess::RequestClose(XWindowId window)
{
    XEvent event;
    std::memset(&event, 0, sizeof event);
    // An ICCCM WM_PROTOCOLS message carries WM_DELETE_WINDOW in l[0] and a timestamp in l[1]. With
    // an empty event mask, XSendEvent delivers it to the client that created the window.
    event.xclient.type = ClientMessage;
    event.xclient.display = m_display;
    event.xclient.window = window;
    event.xclient.message_type = Intern(m_display, "WM_PROTOCOLS");
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(Intern(m_display, "WM_DELETE_WINDOW"));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(m_display, window, False, NoEventMask, &event);
    XSync(m_display, False);
}

void CViewerProcess::Suspend()
{
    // SIGSTOP cannot be caught or ignored. X events sent meanwhile wait in the program's
    // connection until Resume.
    if (m_pid > 0)
        kill(m_pid, SIGSTOP);
}

void CViewerProcess::Resume()
{
    if (m_pid > 0)
        kill(m_pid, SIGCONT);
}

bool CViewerProcess::WaitForExit(std::chrono::milliseconds deadline)
{
    const auto end = Clock::now() + deadline;
    while (Clock::now() < end) {
        if (!Alive(m_pid))
            return true;
        Pause(20);
    }
    return false;
}

std::string CViewerProcess::Title(XWindowId window) const
{
    // _NET_WM_NAME is read rather than WM_NAME. A window lacking it gives an empty title.
    return PropertyText(m_display, window, Intern(m_display, "_NET_WM_NAME"));
}

bool CViewerProcess::WaitForTitle(XWindowId window, const std::string& title, std::chrono::milliseconds deadline)
{
    const auto end = Clock::now() + deadline;
    while (Clock::now() < end) {
        if (Title(window) == title)
            return true;
        Pause(20);
    }
    return false;
}

void CViewerProcess::Focus(XWindowId window)
{
    XRaiseWindow(m_display, window);
    // With RevertToParent, focus passes to the parent if the window becomes unviewable. XSync
    // makes the focus change take effect before any keys are faked.
    XSetInputFocus(m_display, window, RevertToParent, CurrentTime);
    XSync(m_display, False);
}

void CViewerProcess::Keys(const std::vector<std::string>& keys)
{
    for (const std::string& key : keys) {
        std::vector<KeyCode> modifiers;
        std::string rest = key;
        for (;;) {
            // Prefixes are stripped in a loop, in any order and number. "ctrl+shift+End" queues
            // Control_L and Shift_L and leaves "End".
            if (rest.rfind("ctrl+", 0) == 0) {
                modifiers.push_back(XKeysymToKeycode(m_display, XK_Control_L));
                rest.erase(0, 5);
            } else if (rest.rfind("shift+", 0) == 0) {
                modifiers.push_back(XKeysymToKeycode(m_display, XK_Shift_L));
                rest.erase(0, 6);
            } else if (rest.rfind("alt+", 0) == 0) {
                modifiers.push_back(XKeysymToKeycode(m_display, XK_Alt_L));
                rest.erase(0, 4);
            } else {
                break;
            }
        }
        // The remaining text is looked up as an X key name and mapped to a keycode in the server's
        // current keymap.
        const KeyCode code = XKeysymToKeycode(m_display, XStringToKeysym(rest.c_str()));
        // Modifiers go down in order, the key is pressed and released, then the modifiers come up
        // in reverse, so both key events carry every modifier.
        for (KeyCode m : modifiers)
            XTestFakeKeyEvent(m_display, m, True, CurrentTime);
        XTestFakeKeyEvent(m_display, code, True, CurrentTime);
        XTestFakeKeyEvent(m_display, code, False, CurrentTime);
        for (auto m = modifiers.rbegin(); m != modifiers.rend(); ++m)
            XTestFakeKeyEvent(m_display, *m, False, CurrentTime);
        // Syncing after each key lets the server process its events before the next key is faked.
        XSync(m_display, False);
    }
}

bool CViewerProcess::DropFile(XWindowId window, const std::string& path)
{
    Display* d = m_display;
    const Atom aware = Intern(d, "XdndAware");
    const Atom enter = Intern(d, "XdndEnter");
    const Atom position = Intern(d, "XdndPosition");
    const Atom status = Intern(d, "XdndStatus");
    const Atom drop = Intern(d, "XdndDrop");
    const Atom leave = Intern(d, "XdndLeave");
    const Atom finished = Intern(d, "XdndFinished");
    const Atom selection = Intern(d, "XdndSelection");
    const Atom copy = Intern(d, "XdndActionCopy");
    const Atom uriList = Intern(d, "text/uri-list");
    unsigned long version = 0;
    // Only a window with XdndAware takes part; the property holds the highest protocol version it
    // speaks.
    if (!PropertyCardinal(d, window, aware, &version))
        return false;

    // The drag source: a window of ours that owns the drop's selection.
    const Window source = XCreateSimpleWindow(d, DefaultRootWindow(d), -10, -10, 1, 1, 0, 0, 0);
    XSetSelectionOwner(d, selection, source, CurrentTime);
    // Every XDND client message carries the source in l[0]. The lambda fills l[1] to l[4] and
    // flushes, so each message leaves at once.
    auto send = [&](Atom type, long l1, long l2, long l3, long l4) {
        XEvent event;
        std::memset(&event, 0, sizeof event);
        event.xclient.type = ClientMessage;
        event.xclient.display = d;
        event.xclient.window = window;
        event.xclient.message_type = type;
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(source);
        event.xclient.data.l[1] = l1;
        event.xclient.data.l[2] = l2;
        event.xclient.data.l[3] = l3;
        event.xclient.data.l[4] = l4;
        XSendEvent(d, window, False, NoEventMask, &event);
        XFlush(d);
    };
    int x = 0;
    int y = 0;
    Window child = 0;
    XWindowAttributes attributes;
    XGetWindowAttributes(d, window, &attributes);
    XTranslateCoordinates(d, window, DefaultRootWindow(d), attributes.width / 2, attributes.height / 2, &x, &y,
                          &child);

    // The version is capped at 5 and sent in the top byte of XdndEnter's l[1]. Bit 0 is left
    // clear, meaning the offered types are those in l[2] to l[4], here only text/uri-list.
    const long useVersion = static_cast<long>(std::min<unsigned long>(version, 5));
    send(enter, useVersion << 24, static_cast<long>(uriList), 0, 0);
    // XdndPosition packs root coordinates as x in the high 16 bits and y in the low. For a 400x300
    // window at 100,50 on the root, the centre becomes 300,200, giving (300 << 16) | 200. The
    // action asked for is copy.
    send(position, 0, (static_cast<long>(x) << 16) | y, CurrentTime, static_cast<long>(copy));

    const std::string uri = "file://" + path + "\r\n";
    bool accepted = false;
    bool dropped = false;
    bool done = false;
    const auto end = Clock::now() + std::chrono::seconds(10);
    // Polls every 5 ms for up to 10 seconds. The expected order is XdndStatus, then XdndDrop or
    // XdndLeave, then, for a drop, the target's selection request and its XdndFinished.
    while (!done && Clock::now() < end) {
        if (!XPending(d)) {
            Pause(5);
            continue;
        }
        XEvent event;
        XNextEvent(d, &event);
        // Only the first XdndStatus decides; later ones are ignored. Bit 0 of l[1] is the accept
        // flag. A refusal sends XdndLeave and ends the loop.
        if (event.type == ClientMessage && event.xclient.message_type == status && !dropped) {
            accepted = (event.xclient.data.l[1] & 1) != 0;
            if (accepted)
                send(drop, 0, CurrentTime, 0, 0);
            else
                send(leave, 0, 0, 0, 0);
            dropped = true;
            done = !accepted;
        } else if (event.type == SelectionRequest) {
            // The program asks for the dropped data.
            XSelectionRequestEvent& request = event.xselectionrequest;
            XEvent reply;
            std::memset(&reply, 0, sizeof reply);
            reply.xselection.type = SelectionNotify;
            reply.xselection.display = d;
            reply.xselection.requestor = request.requestor;
            reply.xselection.selection = request.selection;
            reply.xselection.target = request.target;
            reply.xselection.time = request.time;
            reply.xselection.property = 0;
            // Only text/uri-list is served. For other targets the reply's property stays None,
            // which signals a refused conversion. A request naming no property gets the data on
            // the target atom.
            if (request.target == uriList) {
                const Atom property = request.property ? request.property : request.target;
                XChangeProperty(d, request.requestor, property, uriList, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(uri.data()), static_cast<int>(uri.size()));
                reply.xselection.property = property;
            }
            XSendEvent(d, request.requestor, False, NoEventMask, &reply);
            XFlush(d);
        } else if (event.type == ClientMessage && event.xclient.message_type == finished) {
            done = true;
        }
    }
    XDestroyWindow(d, source);
    XSync(d, False);
    // True only when the target accepted and sent XdndFinished in time. A refusal or a timeout
    // gives false.
    return accepted && done;
}

bool CViewerProcess::Resize(XWindowId window, int width, int height)
{
    // After XSync the size is read back, so any size other than the one asked for gives false.
    XResizeWindow(m_display, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSync(m_display, False);
    int w = 0;
    int h = 0;
    return Size(window, &w, &h) && w == width && h == height;
}

bool CViewerProcess::Size(XWindowId window, int* width, int* height) const
{
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(m_display, window, &attributes))
        return false;
    *width = attributes.width;
    *height = attributes.height;
    return true;
}

bool CViewerProcess::Place(XWindowId window, XWindowId other, int* x, int* y, int* width, int* height) const
{
    Window child = 0;
    // Translates window's origin 0,0 into other's coordinate space; x and y are then its left and
    // top there.
    return Size(window, width, height) && XTranslateCoordinates(m_display, window, other, 0, 0, x, y, &child);
}

CWindowImage CViewerProcess::Grab(XWindowId window) const
{
    CWindowImage image;
    XWindowAttributes attributes;
    // XGetImage cannot read a window that is not viewable, so such a window gives an empty image
    // without trying.
    if (!XGetWindowAttributes(m_display, window, &attributes) || attributes.map_state != IsViewable)
        return image;
    XImage* x = XGetImage(m_display, window, 0, 0, static_cast<unsigned>(attributes.width),
                          static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (!x)
        return image;
    image.width = attributes.width;
    image.height = attributes.height;
    // Each pixel is read with XGetPixel and masked to its low 24 bits, the depth Xvfb is started
    // with.
    image.pixels.resize(static_cast<size_t>(image.width) * static_cast<size_t>(image.height));
    for (int y = 0; y < image.height; ++y)
        for (int xx = 0; xx < image.width; ++xx)
            image.pixels[static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(xx)] =
                static_cast<std::uint32_t>(XGetPixel(x, xx, y) & 0xFFFFFF);
    XDestroyImage(x);
    return image;
}

CWindowImage CViewerProcess::GrabSettled(XWindowId window, std::chrono::milliseconds deadline) const
{
    const auto end = Clock::now() + deadline;
    // The events just sent reach the program at once; its paints follow.
    Pause(100);
    CWindowImage last = Grab(window);
    // Grabs every 100 ms. Two equal, non-empty grabs in a row mean the picture has settled.
    while (Clock::now() < end) {
        Pause(100);
        CWindowImage now = Grab(window);
        if (!now.Empty() && now == last)
            return now;
        last = std::move(now);
    }
    return CWindowImage();
}

CWindowImage CViewerProcess::GrabAfterFullRepaint(XWindowId window)
{
    int width = 0;
    int height = 0;
    // The window shrinks by one pixel each way, settles, and is restored; 800x600 goes to 799x599
    // and back to 800x600. A size that is not reached, or a picture that never settles, gives an
    // empty image.
    if (!Size(window, &width, &height) || !Resize(window, width - 1, height - 1))
        return CWindowImage();
    if (GrabSettled(window).Empty() || !Resize(window, width, height))
        return CWindowImage();
    return GrabSettled(window);
}
