// The failure of one call to the tunnel helper: the helper's own refusal, or a
// fault of the channel (helper absent, closed, too slow, not speaking the protocol).
#pragma once

#include <QString>
#include <stdexcept>

class TunnelPluginError : public std::runtime_error {
 public:
  TunnelPluginError(QString code, QString message)
      : std::runtime_error((code + QStringLiteral(": ") + message).toStdString()),
        code_(std::move(code)),
        message_(std::move(message)) {}

  const QString &code() const { return code_; }
  const QString &message() const { return message_; }

 private:
  QString code_;
  QString message_;
};
