#pragma once

#include <QObject>
#include <QString>
#include <cstdint>

class QTcpServer;
class QTcpSocket;

namespace lattiscope {

class HealthLog;

// Answers `GET /health` on a loopback port with the health log as JSON, for whoever watches
// the stream PC. One request per connection; a request that is too long, too slow or not a
// GET of /health gets its error status and the connection closes.
class HealthServer : public QObject {
public:
    static constexpr int kMostOpen = 16;
    static constexpr qsizetype kMostRequestBytes = 8192;
    static constexpr int kRequestTimeoutMs = 5000;

    // Port 0 takes a free one; `port()` says which.
    HealthServer(const HealthLog& log, uint16_t port);
    // Empty when listening; else why not.
    const QString& error() const { return error_; }
    uint16_t port() const;

private:
    void accept();
    void read(QTcpSocket* socket);

    const HealthLog& log_;
    QTcpServer* server_;
    QString error_;
    int open_ = 0;
};

} // namespace lattiscope
