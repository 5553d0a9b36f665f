/*
 * Accepts plain and TLS connections for the devnet fake API and answers each request with the
 * Reply that Devnet::handle returns. ApiFront listens on a QTcpServer or a QSslServer and hands
 * each accepted socket to a Connection. The Connection is parented to the socket, so both are
 * deleted together on disconnect. A Connection feeds bytes into a RawRequestReader and takes one
 * request at a time while busy_ is clear. It writes a hand-built HTTP/1.1 reply at once, after a
 * precise delay, or never. A keep-alive reply then starts the next buffered request; any other
 * reply closes the socket.
 */
#include "api_front.h"

#include <QPointer>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTimer>

#include "devnet.h"
#include "raw_request.h"

namespace {

// Codes not listed get a generic phrase, e.g. 418 is sent as "HTTP/1.1 418 Status".
QByteArray reasonPhrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 409:
      return "Conflict";
    case 413:
      return "Content Too Large";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    default:
      return "Status";
  }
}

// One client connection: requests are answered one after another, in order.
class Connection : public QObject {
 public:
  Connection(QTcpSocket *socket, Devnet *devnet, QString scheme)
      : QObject(socket), socket_(socket), devnet_(devnet), scheme_(std::move(scheme)) {
    connect(socket, &QTcpSocket::readyRead, this, &Connection::read);
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    // Reads at once for bytes that arrived before readyRead was connected.
    read();
  }

 private:
  void read() {
    reader_.feed(socket_->readAll());
    // A malformed stream is answered with 400 and closed only when no reply is pending; otherwise
    // next() returns early because busy_ is set.
    if (reader_.broken() && !busy_) {
      Reply bad;
      bad.status = 400;
      bad.contentType = "text/plain";
      bad.body = reader_.error();
      write(bad, false);
      return;
    }
    next();
  }

  void next() {
    if (busy_ || !reader_.hasRequest()) return;
    const RawRequest request = reader_.take();
    const Reply reply = devnet_->handle(request, scheme_, socket_->peerAddress());
    busy_ = true;
    // busy_ is already set, so no later request on this socket is answered.
    if (reply.never) return;  // the connection stays open and silent until the peer leaves
    const bool keepAlive = request.keepAlive();
    if (reply.delayMs <= 0) {
      finish(reply, keepAlive);
    } else {
      // Precise: a coarse timer answers up to 5 % early and hides a client's early time limit.
      QTimer::singleShot(reply.delayMs, Qt::PreciseTimer, this,
                         [this, reply, keepAlive] { finish(reply, keepAlive); });
    }
  }

  void finish(const Reply &reply, bool keepAlive) {
    write(reply, keepAlive);
    busy_ = false;
    // Picks up requests that were pipelined while this reply was pending.
    if (keepAlive) next();
  }

  void write(const Reply &reply, bool keepAlive) {
    QByteArray head =
        "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    if (!reply.contentType.isEmpty()) head += "Content-Type: " + reply.contentType + "\r\n";
    // The length always comes from the body, so the client can find where a keep-alive reply ends.
    head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    head += keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
    for (const auto &[name, value] : reply.headers) head += name + ": " + value + "\r\n";
    socket_->write(head + "\r\n" + reply.body);
    // disconnectFromHost lets the queued reply bytes go out before the socket closes.
    if (!keepAlive) socket_->disconnectFromHost();
  }

  QTcpSocket *socket_;
  Devnet *devnet_;
  QString scheme_;
  RawRequestReader reader_;
  bool busy_ = false;
};

}  // namespace

ApiFront::ApiFront(Devnet *devnet, QObject *parent) : QObject(parent), devnet_(devnet) {}

// The server is parented to ApiFront and lives as long as it does.
quint16 ApiFront::listenHttp(quint16 port) {
  return start(new QTcpServer(this), port, QStringLiteral("http"));
}

quint16 ApiFront::listenHttps(quint16 port, const QSslConfiguration &tls) {
  auto *server = new QSslServer(this);
  server->setSslConfiguration(tls);
  return start(server, port, QStringLiteral("https"));
}

quint16 ApiFront::start(QTcpServer *server, quint16 port, const QString &scheme) {
  if (!server->listen(address_, port)) {
    qWarning("pellora-devnet: cannot listen on %s:%u (%s): %s", qPrintable(address_.toString()),
             unsigned(port), qPrintable(scheme), qPrintable(server->errorString()));
    // Returns 0 as the failure value, since a real listening port is never 0.
    return 0;
  }
  connect(server, &QTcpServer::pendingConnectionAvailable, this, [this, server, scheme] {
    while (QTcpSocket *socket = server->nextPendingConnection()) adopt(socket, scheme);
  });
  // Gives the port actually bound, which differs from the request when port is 0.
  return server->serverPort();
}

void ApiFront::adopt(QTcpSocket *socket, const QString &scheme) {
  // Nothing keeps this pointer; the Connection's parent is the socket, which deletes it on
  // disconnect.
  new Connection(socket, devnet_, scheme);
}
