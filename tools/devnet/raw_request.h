// An HTTP/1.1 request exactly as it arrived, and the reader that cuts a connection's byte
// stream into such requests (Content-Length bodies; chunked bodies are refused).
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <deque>

struct RawRequest {
  QByteArray method;
  QByteArray target;  // as sent, e.g. "//v1/accounts?x=1"
  QByteArray version;
  QList<QPair<QByteArray, QByteArray>> headers;  // in order, names as sent
  QByteArray body;

  QByteArray header(const QByteArray &name) const;  // first match, any case
  QByteArray path() const;                          // target without the query
  bool keepAlive() const;
};

class RawRequestReader {
 public:
  static constexpr qsizetype kMaxHead = 64 * 1024;
  static constexpr qsizetype kMaxBody = 16 * 1024 * 1024;

  void feed(const QByteArray &bytes);
  bool hasRequest() const { return !done_.empty(); }
  RawRequest take();
  // The stream cannot be read on (malformed, too large, chunked); why.
  bool broken() const { return !error_.isEmpty(); }
  QByteArray error() const { return error_; }

 private:
  bool parseHead(qsizetype headEnd);
  QByteArray buffer_;
  std::deque<RawRequest> done_;
  RawRequest current_;
  qint64 bodyLeft_ = -1;  // -1: reading a head
  QByteArray error_;
};
