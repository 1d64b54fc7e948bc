#pragma once

#include <QHash>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>
#include <QWebSocket>
#include <memory>
#include <optional>
#include <string>

namespace lattiscope::testing {

// Debian's Chromium for tests, headless with a home and profile of its own, driven over its
// DevTools WebSocket. Every "*.test" host name resolves to 127.0.0.1 in it and nothing else
// resolves, so a page can come from another origin while all its traffic stays on the
// loopback. It dies with the test program even when that crashes. Tests skip, saying why,
// where it cannot run.
class RealBrowser {
public:
    // A tab of the browser, closed with this object.
    class Page {
    public:
        ~Page();
        Page(const Page&) = delete;
        Page& operator=(const Page&) = delete;

        // The expression's value as compact JSON text, its promise awaited. What went wrong
        // reads as "<why>", which no JSON text looks like, so a failed expectation shows it.
        std::string evaluate(const QString& expression);

    private:
        friend class RealBrowser;
        Page(RealBrowser& browser, QString target, QString session)
            : browser_(browser), target_(std::move(target)), session_(std::move(session)) {}

        RealBrowser& browser_;
        QString target_, session_;
    };

    RealBrowser();
    ~RealBrowser();
    RealBrowser(const RealBrowser&) = delete;
    RealBrowser& operator=(const RealBrowser&) = delete;

    // Empty while the browser runs; otherwise why it could not start.
    const QString& failure() const { return failure_; }

    // A new tab once the page has loaded; none, with why in `why`, when it cannot be shown.
    std::unique_ptr<Page> open(const QUrl& url, QString* why = nullptr);

private:
    bool connectToDevTools();
    // The result of a DevTools command, for the session when given; none, with why in `why`,
    // when it fails or the browser does not answer.
    std::optional<QJsonObject> call(const QString& method, const QJsonObject& params,
                                    const QString& session = {}, QString* why = nullptr);
    void stop();

    QTemporaryDir home_; // its profile and whatever else it keeps
    QProcess process_;
    QWebSocket devTools_;
    int lastId_ = 0;
    QHash<int, QJsonObject> answers_; // by command id, until the caller takes them
    QString failure_;
};

} // namespace lattiscope::testing
