#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <memory>

struct _XDisplay;

// A private X display (Xvfb on a free display number) with an optional window manager, and the
// few X11 queries and requests the end-to-end tests need.
class VirtualDesktop {
public:
    enum class Kind {
        Bare,        // no window manager, no tray
        WithTray,    // icewm with its task bar, whose tray embeds icons
        WithoutTray, // icewm without task bar: windows can be minimised, no tray exists
    };
    enum class WindowState { Unknown, Withdrawn, Normal, Iconic };

    explicit VirtualDesktop(Kind kind);
    ~VirtualDesktop();
    VirtualDesktop(const VirtualDesktop&) = delete;
    VirtualDesktop& operator=(const VirtualDesktop&) = delete;

    // Starts the server and the window manager and waits until both are ready; empty on success.
    QString Start();
    QString DisplayName() const { return _displayName; }

    // Windows anywhere in the tree whose title equals `title`, or starts with it when
    // `isPrefix` is set.
    QList<unsigned long> FindWindows(const QString& title, bool isPrefix = false) const;
    // The first of them that is mapped and visible, or 0.
    unsigned long FindMappedWindow(const QString& title, bool isPrefix = false) const;
    bool IsMapped(unsigned long window) const;
    // The state the window manager keeps in WM_STATE; Unknown when it keeps none.
    WindowState State(unsigned long window) const;
    bool HasTrayManager() const;
    // What a window manager's close button sends: WM_DELETE_WINDOW.
    void RequestClose(unsigned long window) const;
    // Runs xdotool against this display; true when it succeeded.
    bool Xdotool(const QStringList& arguments) const;

    static bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 15000);

private:
    bool IsWindowManagerReady() const;

    Kind _kind;
    QTemporaryDir _home;
    QProcess _server;
    QProcess _windowManager;
    QString _displayName;
    _XDisplay* _display = nullptr;
};
