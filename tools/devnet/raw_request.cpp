/*
 * Splits an incoming byte stream into HTTP requests. feed buffers the bytes, parses each head up
 * to the blank line and then collects exactly Content-Length body bytes. Finished requests queue
 * up until taken. The first error stops all further parsing.
 */
#include "raw_request.h"

// An absent header and an empty one both give an empty result.
QByteArray RawRequest::header(const QByteArray &name) const {
  for (const auto &[key, value] : headers)
    if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
  return {};
}

QByteArray RawRequest::path() const {
  const qsizetype q = target.indexOf('?');
  return q < 0 ? target : target.left(q);
}

bool RawRequest::keepAlive() const {
  const QByteArray connection = header("Connection").toLower();
  // HTTP/1.0 keeps the connection only when asked; any other version keeps it unless "close" is
  // sent.
  if (version == "HTTP/1.0") return connection.contains("keep-alive");
  return !connection.contains("close");
}

void RawRequestReader::feed(const QByteArray &bytes) {
  if (broken()) return;
  buffer_ += bytes;
  // Loops so that several pipelined requests in one chunk of bytes are all cut out.
  for (;;) {
    if (bodyLeft_ < 0) {
      const qsizetype end = buffer_.indexOf("\r\n\r\n");
      if (end < 0) {
        // Without a blank line yet, the head may grow to kMaxHead before it is refused.
        if (buffer_.size() > kMaxHead) error_ = "request head too large";
        return;
      }
      if (end > kMaxHead || !parseHead(end)) return;
      buffer_.remove(0, end + 4);
    }
    // With no Content-Length, bodyLeft_ is 0, so the request completes at once with an empty body.
    const qsizetype take = qMin<qint64>(bodyLeft_, buffer_.size());
    current_.body += buffer_.left(take);
    buffer_.remove(0, take);
    bodyLeft_ -= take;
    // More body bytes are still due, so the partial request waits in current_ for the next feed.
    if (bodyLeft_ > 0) return;
    done_.push_back(std::move(current_));
    current_ = {};
    bodyLeft_ = -1;
  }
}

bool RawRequestReader::parseHead(qsizetype headEnd) {
  // The head excludes the final CRLF pair, so every header line but the last ends in '\r', which
  // is chopped below.
  const QList<QByteArray> lines = buffer_.left(headEnd).split('\n');
  const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
  if (requestLine.size() != 3 || requestLine[0].isEmpty() || requestLine[1].isEmpty()) {
    error_ = "malformed request line";
    return false;
  }
  current_.method = requestLine[0];
  current_.target = requestLine[1];
  current_.version = requestLine[2];
  for (qsizetype i = 1; i < lines.size(); ++i) {
    QByteArray line = lines[i];
    if (line.endsWith('\r')) line.chop(1);
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0) {
      error_ = "malformed header line";
      return false;
    }
    current_.headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
  }
  if (!current_.header("Transfer-Encoding").isEmpty()) {
    error_ = "chunked request bodies are not supported";
    return false;
  }
  const QByteArray length = current_.header("Content-Length");
  bool ok = true;
  // A Content-Length that is not a number sets ok to false and is refused along with negative or
  // oversized values.
  bodyLeft_ = length.isEmpty() ? 0 : length.toLongLong(&ok);
  if (!ok || bodyLeft_ < 0 || bodyLeft_ > kMaxBody) {
    error_ = "bad or too large Content-Length";
    return false;
  }
  return true;
}

// Only valid when hasRequest() is true.
RawRequest RawRequestReader::take() {
  RawRequest r = std::move(done_.front());
  done_.pop_front();
  return r;
}
