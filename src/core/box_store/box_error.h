// The one error type of the box store: opening, writing, compaction and frame decoding.
#pragma once

#include <QString>
#include <stdexcept>

class BoxError : public std::runtime_error {
 public:
  explicit BoxError(const QString &message, qint64 offset = -1)
      : std::runtime_error(message.toStdString()), m_message(message), m_offset(offset) {}

  const QString &message() const { return m_message; }
  // The offset in the box file the error is about, or -1.
  qint64 offset() const { return m_offset; }

 private:
  QString m_message;
  qint64 m_offset;
};

// Another process holds the box: the caller may hand over to that process instead.
class BoxLockedError : public BoxError {
 public:
  using BoxError::BoxError;
};
