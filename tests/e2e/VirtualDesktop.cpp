/*
 * Brings up a headless X server, connects to it through Xlib and, unless the desktop is bare, runs
 * icewm with or without its task bar. Start must succeed before any window query, because the
 * queries use the connection it opens. They walk the window tree or read properties once and
 * report what they find at that moment; callers that expect a change repeat them through
 * WaitUntil.
 */
#include "VirtualDesktop.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTest>

// Xlib last: its macros (None, Bool, Status...) clash with Qt's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// Windows vanish while the tree is walked; that must not end the test process.
int IgnoreXErrors(Display*, XErrorEvent*) {
    // Xlib's default handler exits the process. Returning instead lets the failed call report its
    // failure, which the callers check; Xlib ignores the value itself.
    return 0;
}

// The title as window managers show it: _NET_WM_NAME where the client set it, else WM_NAME.
QString WindowTitle(Display* display, Window window) {
    const Atom netWmName = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    QString title;
    // The length counts 32-bit units, so 1024 reads up to 4096 bytes. A missing property or one of
    // another type also returns Success, hence the checks of type and format.
    if (XGetWindowProperty(display, window, netWmName, 0, 1024, False, utf8, &type, &format, &count,
                           &remaining, &data) == Success &&
        type == utf8 && format == 8) {
        title = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<int>(count));
    }
    // Xlib may hand out a buffer even when the value is not usable, so it is freed outside the
    // branch above.
    if (data != nullptr) {
        XFree(data);
    }
    if (!title.isEmpty()) {
        return title;
    }
    char* name = nullptr;
    if (XFetchName(display, window, &name) != 0 && name != nullptr) {
        // WM_NAME of type STRING is Latin-1 by convention.
        title = QString::fromLatin1(name);
        XFree(name);
    }
    return title;
}

void CollectWindows(Display* display, Window window, const QString& title, bool isPrefix,
                    QList<unsigned long>& found) {
    // Walks depth first from the given window. The recursion matters because a window manager puts
    // client windows inside its own frames, below the root's direct children.
    const QString text = WindowTitle(display, window);
    // An untitled window does not match, even for an empty prefix. "Quillmere v1" matches
    // "Quillmere" as a prefix but not as an exact title.
    if (!text.isEmpty() && (isPrefix ? text.startsWith(title) : text == title)) {
        found.append(window);
    }
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    // Fails when the window has vanished since its parent was listed; that branch then ends
    // without affecting the rest.
    if (XQueryTree(display, window, &root, &parent, &children, &count) == 0) {
        return;
    }
    for (unsigned int i = 0; i < count; ++i) {
        CollectWindows(display, children[i], title, isPrefix, found);
    }
    if (children != nullptr) {
        XFree(children);
    }
}

} // namespace

VirtualDesktop::VirtualDesktop(Kind kind)
    : _kind(kind) {}

VirtualDesktop::~VirtualDesktop() {
    // The connection closes while the server still runs, because Xlib treats a lost server as
    // fatal. It is null if Start failed early.
    if (_display != nullptr) {
        XCloseDisplay(_display);
    }
    // The window manager is a client of the server, so it stops first. Each process gets five
    // seconds to end before it is killed.
    for (QProcess* process : {&_windowManager, &_server}) {
        if (process->state() != QProcess::NotRunning) {
            process->terminate();
            if (!process->waitForFinished(5000)) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
    }
}

QString VirtualDesktop::Start() {
    // Each failure returns at once with its text; whatever was already started is stopped by the
    // destructor.
    if (!_home.isValid()) {
        return u"no temporary folder"_s;
    }
    // -displayfd: the server picks a free display number itself and writes it to stdout.
    _server.start(u"Xvfb"_s, {u"-displayfd"_s, u"1"_s, u"-screen"_s, u"0"_s, u"1280x1024x24"_s,
                              u"-nolisten"_s, u"tcp"_s});
    if (!_server.waitForStarted(10000)) {
        return u"Xvfb did not start: "_s + _server.errorString();
    }
    // A started process is not yet a ready server; the printed number is the signal. Watching the
    // state too ends the wait early if the server dies, and canReadLine then decides.
    if (!WaitUntil(
            [this] { return _server.canReadLine() || _server.state() == QProcess::NotRunning; },
            30000) ||
        !_server.canReadLine()) {
        return u"Xvfb gave no display number: "_s +
               QString::fromLocal8Bit(_server.readAllStandardError());
    }
    // The line "99" with its newline becomes ":99".
    _displayName = u":"_s + QString::fromLatin1(_server.readLine().trimmed());
    _display = XOpenDisplay(_displayName.toLatin1().constData());
    if (_display == nullptr) {
        return u"cannot open display "_s + _displayName;
    }
    // The handler applies to the whole process, so a further desktop merely sets it again.
    XSetErrorHandler(&IgnoreXErrors);
    if (_kind == Kind::Bare) {
        return {};
    }

    const QString config = _home.path() + u"/icewm"_s;
    QDir().mkpath(config);
    QFile preferences(config + u"/preferences"_s);
    if (!preferences.open(QIODevice::WriteOnly)) {
        return u"cannot write the window manager's preferences"_s;
    }
    // The tray is part of icewm's task bar, so this setting decides whether one exists. The file
    // must be closed, and so flushed, before icewm reads it.
    preferences.write(_kind == Kind::WithTray ? "ShowTaskBar=1\n" : "ShowTaskBar=0\n");
    preferences.close();

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"DISPLAY"_s, _displayName);
    environment.insert(u"HOME"_s, _home.path());
    environment.insert(u"ICEWM_PRIVCFG"_s, config);
    environment.remove(u"DBUS_SESSION_BUS_ADDRESS"_s);
    _windowManager.setProcessEnvironment(environment);
    _windowManager.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    _windowManager.setStandardOutputFile(QProcess::nullDevice());
    _windowManager.start(u"icewm"_s, {});
    if (!_windowManager.waitForStarted(10000)) {
        return u"icewm did not start: "_s + _windowManager.errorString();
    }
    // Having launched does not mean that icewm manages windows yet.
    if (!WaitUntil([this] { return IsWindowManagerReady(); }, 30000)) {
        return u"icewm did not become ready"_s;
    }
    return {};
}

bool VirtualDesktop::IsWindowManagerReady() const {
    // A window manager following the EWMH convention stores one window id in this root property.
    // The tray is checked separately below, as it may come up later.
    const Atom check = XInternAtom(_display, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    const bool hasWindowManager =
        XGetWindowProperty(_display, DefaultRootWindow(_display), check, 0, 1, False, XA_WINDOW,
                           &type, &format, &count, &remaining, &data) == Success &&
        count == 1;
    if (data != nullptr) {
        XFree(data);
    }
    return hasWindowManager && (_kind != Kind::WithTray || HasTrayManager());
}

bool VirtualDesktop::HasTrayManager() const {
    // A tray announces itself by owning a selection named after the screen: "_NET_SYSTEM_TRAY_S0"
    // for screen 0. No owner means no tray.
    const QByteArray selection = "_NET_SYSTEM_TRAY_S" + QByteArray::number(DefaultScreen(_display));
    const Atom atom = XInternAtom(_display, selection.constData(), False);
    return XGetSelectionOwner(_display, atom) != 0;
}

QList<unsigned long> VirtualDesktop::FindWindows(const QString& title, bool isPrefix) const {
    // Waits until the server has handled all earlier requests; False keeps queued events.
    XSync(_display, False);
    QList<unsigned long> found;
    CollectWindows(_display, DefaultRootWindow(_display), title, isPrefix, found);
    return found;
}

unsigned long VirtualDesktop::FindMappedWindow(const QString& title, bool isPrefix) const {
    for (const unsigned long window : FindWindows(title, isPrefix)) {
        if (IsMapped(window)) {
            return window;
        }
    }
    return 0;
}

bool VirtualDesktop::IsMapped(unsigned long window) const {
    XWindowAttributes attributes{};
    // IsViewable requires all ancestors to be mapped too, so a window inside an unmapped frame
    // does not count. A vanished window gives 0 and thus false.
    return XGetWindowAttributes(_display, window, &attributes) != 0 &&
           attributes.map_state == IsViewable;
}

VirtualDesktop::WindowState VirtualDesktop::State(unsigned long window) const {
    XSync(_display, False);
    const Atom wmState = XInternAtom(_display, "WM_STATE", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    WindowState state = WindowState::Unknown;
    // This property uses its own name as its type. A missing one gives a count of 0, and the state
    // stays Unknown.
    if (XGetWindowProperty(_display, window, wmState, 0, 2, False, wmState, &type, &format, &count,
                           &remaining, &data) == Success &&
        count >= 1 && format == 32) {
        // Xlib delivers format 32 data as an array of long, even where long has 64 bits; reading
        // it as int would be wrong there.
        switch (reinterpret_cast<const long*>(data)[0]) {
        case WithdrawnState:
            state = WindowState::Withdrawn;
            break;
        case NormalState:
            state = WindowState::Normal;
            break;
        case IconicState:
            state = WindowState::Iconic;
            break;
        default:
            break;
        }
    }
    if (data != nullptr) {
        XFree(data);
    }
    return state;
}

void VirtualDesktop::RequestClose(unsigned long window) const {
    // This is a request, not a forced close: the program decides whether to exit, hide or
    // minimise. Fields not set below stay zero.
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(_display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(_display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the event goes to the client that created the window.
    XSendEvent(_display, window, False, NoEventMask, &event);
    // XSendEvent only queues the request; this sends it now.
    XFlush(_display);
}

bool VirtualDesktop::Xdotool(const QStringList& arguments) const {
    QProcess xdotool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"DISPLAY"_s, _displayName);
    xdotool.setProcessEnvironment(environment);
    xdotool.start(u"xdotool"_s, arguments);
    // The order matters: the exit details are meaningful only once the process has finished. A
    // missing xdotool or a timeout gives false.
    return xdotool.waitForFinished(10000) && xdotool.exitStatus() == QProcess::NormalExit &&
           xdotool.exitCode() == 0;
}

bool VirtualDesktop::WaitUntil(const std::function<bool()>& condition, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    // The condition is checked before the deadline, so it runs at least once, even with a timeout
    // of 0. A slow condition is not interrupted and can overrun the limit.
    while (!condition()) {
        if (deadline.hasExpired()) {
            return false;
        }
        // Runs the event loop while waiting. A plain sleep would leave QProcess objects unaware of
        // output and exits, and conditions on them would not change.
        QTest::qWait(25);
    }
    return true;
}
