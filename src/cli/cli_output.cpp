/*
 * Formats command replies for the terminal and writes them with C stdio. print sends a failed
 * reply to error. Otherwise it writes either compact JSON of the reply's data or an English
 * rendering picked by command name, flushing after each reply so updates appear as they arrive.
 * Strings taken from reply data pass through visible, which turns control and format characters
 * into '?'. Any command not matched by name, such as status, connect or disconnect, gets the
 * status layout.
 */
#include "cli/cli_output.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTextStream>
#include <cstdio>

namespace CliOutput {
namespace {

// Text from the network shown on a terminal: no control characters may reach it.
QString visible(QString text) {
  // Works per UTF-16 unit; an escape character, for example, is printed as '?'.
  for (QChar &c : text) {
    if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format) {
      c = QLatin1Char('?');
    }
  }
  return text;
}

QString field(const QJsonObject &o, const char *key) {
  // Going through QVariant renders numbers as text too; a missing key gives an empty string.
  return visible(o.value(QLatin1String(key)).toVariant().toString());
}

QString statusText(const QJsonObject &d) {
  QString out = QStringLiteral("Status:   %1\n").arg(field(d, "status"));
  if (!field(d, "country").isEmpty()) {
    out += QStringLiteral("Country:  %1\n").arg(field(d, "country"));
  }
  if (!field(d, "node").isEmpty()) {
    out += QStringLiteral("Node:     %1 (%2 per GB)\n").arg(field(d, "node"), field(d, "price"));
  }
  // A region is "country\ncity".
  QString region = d.value(QLatin1String("region")).toString();
  // Done before visible, which would otherwise turn the newline into '?'.
  region.replace(QLatin1Char('\n'), QStringLiteral(", "));
  // The region is printed only beside an address.
  if (!field(d, "ip").isEmpty()) {
    out += QStringLiteral("Address:  %1%2\n")
               .arg(field(d, "ip"),
                    region.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(visible(region)));
  }
  out += QStringLiteral("Balance:  %1\n").arg(field(d, "balance"));
  return out;
}

QString countriesText(const QJsonObject &d) {
  QString out;
  // The presence of "nodes" picks the per-country node table over the country list.
  if (d.contains(QLatin1String("nodes"))) {
    out += QStringLiteral("%1\n").arg(field(d, "country"));
    // Negative field widths left-align and pad; the last column is unpadded.
    out += QStringLiteral("%1  %2  %3  %4\n")
               .arg(QStringLiteral("NODE"), -20)
               .arg(QStringLiteral("PRICE/GB"), -9)
               .arg(QStringLiteral("DOWNLOAD"), -14)
               .arg(QStringLiteral("UPLOAD"));
    for (const auto &v : d.value(QLatin1String("nodes")).toArray()) {
      const QJsonObject n = v.toObject();
      out += QStringLiteral("%1  %2  %3  %4\n")
                 .arg(field(n, "id"), -20)
                 .arg(field(n, "price"), -9)
                 .arg(field(n, "download"), -14)
                 .arg(field(n, "upload"));
    }
    return out;
  }
  for (const auto &v : d.value(QLatin1String("countries")).toArray()) {
    const QJsonObject c = v.toObject();
    const int nodes = c.value(QLatin1String("nodes")).toInt();
    // A country with 1 node ends in "1 node", one with 3 in "3 nodes".
    out += QStringLiteral("%1  %2  %3  %4 %5\n")
               .arg(field(c, "name"), -32)
               .arg(field(c, "code"), -3)
               .arg(field(c, "price"), -9)
               .arg(nodes)
               .arg(nodes == 1 ? QStringLiteral("node") : QStringLiteral("nodes"));
  }
  return out;
}

QString text(const QString &command, const QJsonObject &d) {
  if (command == QLatin1String("countries")) {
    return countriesText(d);
  }
  if (command == QLatin1String("account") || command == QLatin1String("login")) {
    // login reuses the account layout with a leading line.
    QString out = command == QLatin1String("login") ? QStringLiteral("Signed in.\n") : QString();
    return out + QStringLiteral("Balance:          %1\nDeposit address:  %2\n")
                     .arg(field(d, "balance"), field(d, "depositAddress"));
  }
  if (command == QLatin1String("logout")) {
    return QStringLiteral("Signed out.\n");
  }
  return statusText(d);
}

}  // namespace

void print(const QString &command, const CommandReply &reply, bool json) {
  if (reply.exit != ExitCode::Done) {
    // A reply that is not Done prints only an error line, "failed" when it carries no text.
    error(reply.error.isEmpty() ? QStringLiteral("failed") : reply.error);
    return;
  }
  const QByteArray out = json ? QJsonDocument(reply.data).toJson(QJsonDocument::Compact) + '\n'
                              : text(command, reply.data).toUtf8();
  std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
  // Text updates are separated by a blank line; JSON lines already end in a newline.
  if (!reply.final && !json) {
    std::fputs("\n", stdout);
  }
  std::fflush(stdout);
}

void error(const QString &text) {
  QString line = visible(text);
  const QByteArray out = "pellora-cli: " + line.toUtf8() + '\n';
  std::fwrite(out.constData(), 1, size_t(out.size()), stderr);
  std::fflush(stderr);
}

}  // namespace CliOutput
