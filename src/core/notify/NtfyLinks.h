#pragma once

#include <QString>
#include <QUrl>

// The addresses under which a phone subscribes to an ntfy topic, all on NtfyServer's server.
class NtfyLinks {
public:
    // "ntfy://" followed by the server's host (and port, when it names one), a slash and the
    // topic exactly as given: what the ntfy app opens.
    static QString DeepLink(const QString& topic);
    // The server's base address followed by the topic exactly as given.
    static QString WebLink(const QString& topic);
    // The topic's web page to open in a browser: the topic trimmed and percent-encoded (only
    // ASCII letters, digits and "-._~" stay as they are).
    static QUrl TopicPage(const QString& topic);
};
