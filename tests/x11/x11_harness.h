// Runs the real zem_view executable on a real X server of its own (Xvfb), as
// a user starts it, and drives it from outside: keys through the XTEST
// extension, files dropped through the XDND protocol, the window's picture
// read back from the server. Nothing here knows the program's insides.
//
// Waiting is always for a condition, polled with a bounded deadline: the
// program runs in its own process and says nothing when it is done.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

typedef struct _XDisplay Display;
typedef unsigned long XWindowId;

// The window's picture: 0xRRGGBB per pixel, row by row.
struct CWindowImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;

    bool operator==(const CWindowImage& other) const
    {
        return width == other.width && height == other.height && pixels == other.pixels;
    }
    bool operator!=(const CWindowImage& other) const { return !(*this == other); }
    bool Empty() const { return pixels.empty(); }
    // Rows that differ from other's, as "first-last" ranges; "" when none.
    std::string DifferingRows(const CWindowImage& other) const;
    // Writes a binary PPM, for a look at a failure.
    bool SavePpm(const std::string& path) const;
};

// An Xvfb server on a display number of its own, stopped with the object.
// It takes the first free number from ZEM_TEST_X_DISPLAYS ("first-last"),
// 140-199 when that is not set.
class CXServer {
public:
    CXServer();
    ~CXServer();
    CXServer(const CXServer&) = delete;
    CXServer& operator=(const CXServer&) = delete;

    bool Running() const { return m_display != nullptr; }
    // ":N"
    const std::string& Name() const { return m_name; }
    Display* GetDisplay() const { return m_display; }
    // Why the server could not be started; "" when it runs.
    const std::string& Error() const { return m_error; }

private:
    bool TryStart(int number);

    pid_t m_pid = -1;
    Display* m_display = nullptr;
    std::string m_name;
    std::string m_error;
};

// A window manager (openbox) on a server, for what only a window manager
// decides: which window gets the keyboard when another closes, the close
// box. Stopped with the object.
class CWindowManager {
public:
    explicit CWindowManager(CXServer& server);
    ~CWindowManager();
    CWindowManager(const CWindowManager&) = delete;
    CWindowManager& operator=(const CWindowManager&) = delete;

    // Whether it runs and manages the screen.
    bool Running() const { return m_bRunning; }

private:
    pid_t m_pid = -1;
    bool m_bRunning = false;
};

// One run of zem_view on a server, ended (and waited for) with the object.
class CViewerProcess {
public:
    // profile: the program's profile file (ZEM_VIEW_PROFILE).
    CViewerProcess(CXServer& server, const std::vector<std::string>& args, const std::string& profile);
    ~CViewerProcess();
    CViewerProcess(const CViewerProcess&) = delete;
    CViewerProcess& operator=(const CViewerProcess&) = delete;

    bool Started() const { return m_pid > 0; }
    bool Exited();
    // Stops and resumes the program (SIGSTOP, SIGCONT): what is sent to it
    // meanwhile waits for it, so it meets it where it was stopped.
    void Suspend();
    void Resume();
    // Waits until the program has ended; false at the deadline.
    bool WaitForExit(std::chrono::milliseconds deadline = std::chrono::seconds(15));

    // The program's main window: mapped, its title ending in
    // " - zem_view" or equal to title when that is given. 0 when it does
    // not show within the deadline.
    XWindowId WaitForMainWindow(const std::string& title = std::string(),
                                std::chrono::milliseconds deadline = std::chrono::seconds(15));
    // Another window of the program (a dialog, a message box) shown with
    // title, other than except; 0 when none shows within the deadline. Found
    // also inside the frames a window manager puts around windows.
    XWindowId WaitForWindow(const std::string& title, XWindowId except = 0,
                            std::chrono::milliseconds deadline = std::chrono::seconds(15));
    // The window's title as the program set it (UTF-8).
    std::string Title(XWindowId window) const;
    // The window that has the keyboard focus now.
    XWindowId FocusedWindow() const;
    // Waits until window has the keyboard focus; false at the deadline.
    bool WaitForFocus(XWindowId window, std::chrono::milliseconds deadline = std::chrono::seconds(10));
    // Asks the window to close, as its close box does (WM_DELETE_WINDOW).
    void RequestClose(XWindowId window);
    // Waits until the window's title is title; false at the deadline.
    bool WaitForTitle(XWindowId window, const std::string& title,
                      std::chrono::milliseconds deadline = std::chrono::seconds(10));

    // Gives the window the keyboard focus; there is no window manager.
    void Focus(XWindowId window);
    // Presses and releases each key in turn, as on the keyboard. A key is an
    // X key name ("Down", "Next", "End", "F6", "a", "1") with optional
    // "ctrl+", "shift+" and "alt+" in front.
    void Keys(const std::vector<std::string>& keys);
    // Drops the file on the window as a file manager does (XDND, text/uri-list).
    // False when the window did not take the drop.
    bool DropFile(XWindowId window, const std::string& path);
    // Sets the window's size; true once the server reports it.
    bool Resize(XWindowId window, int width, int height);
    // The size of the window.
    bool Size(XWindowId window, int* width, int* height) const;
    // Where window lies in other's coordinates: left, top, width, height.
    bool Place(XWindowId window, XWindowId other, int* x, int* y, int* width, int* height) const;

    // The picture the window shows now.
    CWindowImage Grab(XWindowId window) const;
    // The picture once the window has stopped changing: two grabs in a row
    // alike. An empty image when it keeps changing until the deadline.
    CWindowImage GrabSettled(XWindowId window, std::chrono::milliseconds deadline = std::chrono::seconds(10)) const;
    // Makes the program draw the whole window anew at its present size: the
    // window is made one pixel narrower and lower, then given its size back,
    // which repaints every part of it. Answers the settled picture after.
    CWindowImage GrabAfterFullRepaint(XWindowId window);

private:
    Display* m_display;
    pid_t m_pid = -1;
};
