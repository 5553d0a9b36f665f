// The command line's words into requests, and the checks the listening side makes on a
// request line it reads from the socket (untrusted, bounded) and on the reply lines.
#include <QJsonDocument>
#include <QTest>

#include "cli/cli_arguments.h"
#include "remote/command_reply.h"
#include "remote/command_request.h"

// Feeds command-line words, socket request lines and reply lines to the parsing and decoding code
// directly, with no process or socket.
class TstCliProtocol : public QObject {
  Q_OBJECT

 private slots:
  void arguments_data() {
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<QString>("request");  // the encoded request; "help", or "error"
    QTest::addColumn<bool>("json");
    // The lambda prepends the program name, so each row's words match a real argument list with
    // argv[0].
    auto row = [](const char *name, QStringList words, const char *request, bool json = false) {
      QTest::newRow(name) << (QStringList{"pellora-cli"} + words) << QString::fromUtf8(request)
                          << json;
    };
    row("status", {"status"}, "{\"command\":\"status\",\"options\":{}}");
    row("status json watch", {"status", "--watch", "--json"},
        "{\"command\":\"status\",\"options\":{\"watch\":true}}", true);
    row("connect country", {"connect", "Germany", "--wait"},
        "{\"command\":\"connect\",\"options\":{\"country\":\"Germany\",\"wait\":true}}");
    row("connect node", {"connect", "--node", "42"},
        "{\"command\":\"connect\",\"options\":{\"node\":\"42\"}}");
    row("connect auto", {"connect", "--auto"},
        "{\"command\":\"connect\",\"options\":{\"auto\":true}}");
    row("countries nodes", {"countries", "--nodes", "fr"},
        "{\"command\":\"countries\",\"options\":{\"nodes\":\"fr\"}}");
    row("login", {"login"}, "{\"command\":\"login\",\"options\":{}}");
    row("help", {"--help"}, "help");
    row("command help", {"disconnect", "--help"}, "help");
    row("no command", {}, "error");
    row("unknown command", {"up"}, "error");
    row("unknown option", {"account", "--watch"}, "error");
    row("key as argument", {"login", "0123"}, "error");
    row("two countries", {"connect", "DE", "FR"}, "error");
    row("missing value", {"countries", "--nodes"}, "error");
    // A 300-character country is refused.
    row("too long", {"connect", QString(300, 'x')}, "error");
    row("escape sequence", {"connect", "\x1b[2J"}, "error");
  }
  void arguments() {
    QFETCH(QStringList, words);
    QFETCH(QString, request);
    QFETCH(bool, json);
    const auto parsed = CliArguments::parse(words);
    if (request == QLatin1String("help")) {
      QVERIFY(std::holds_alternative<CliArguments::Help>(parsed));
      return;
    }
    if (request == QLatin1String("error")) {
      QVERIFY(std::holds_alternative<CliArguments::Error>(parsed));
      QVERIFY(!std::get<CliArguments::Error>(parsed).text.contains('\n'));
      return;
    }
    // The parsed result must be a Run; its request encodes as one JSON line ending in a newline.
    QVERIFY(std::holds_alternative<CliArguments::Run>(parsed));
    const auto &run = std::get<CliArguments::Run>(parsed);
    QCOMPARE(run.request.encode(), request.toUtf8() + '\n');
    // The json flag only shapes output and is never part of the request: "status json watch" sends
    // only watch.
    QCOMPARE(run.json, json);
    // Only login needs a key, read apart from the words, so passing the key as an argument is an
    // error.
    QCOMPARE(run.needsKey, run.request.command == QLatin1String("login"));
  }

  // What the listener accepts from the socket: exactly a known command with known options.
  void requestLines_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("accepted");
    // A request must end in a newline to count as a complete line.
    QTest::newRow("plain") << QByteArray("{\"command\":\"status\",\"options\":{}}\n") << true;
    QTest::newRow("key") << QByteArray("{\"command\":\"login\",\"options\":{\"key\":\"ab\"}}\n")
                         << true;
    QTest::newRow("no newline") << QByteArray("{\"command\":\"status\",\"options\":{}}") << false;
    QTest::newRow("unknown command")
        << QByteArray("{\"command\":\"shell\",\"options\":{}}\n") << false;
    // "key" is accepted for login but refused for status: options are checked per command.
    QTest::newRow("option of another command")
        << QByteArray("{\"command\":\"status\",\"options\":{\"key\":\"ab\"}}\n") << false;
    QTest::newRow("wrong type") << QByteArray(
                                       "{\"command\":\"connect\",\"options\":{\"wait\":\"yes\"}}\n")
                                << false;
    // Any top-level field beyond command and options rejects the line.
    QTest::newRow("extra field") << QByteArray("{\"command\":\"status\",\"options\":{},\"as\":0}\n")
                                 << false;
    // The control character arrives as a JSON escape, so it is rejected after decoding, not only
    // as a raw byte.
    QTest::newRow("control character")
        << QByteArray("{\"command\":\"connect\",\"options\":{\"country\":\"a\\u0007\"}}\n")
        << false;
    QTest::newRow("not json") << QByteArray("raise\n") << false;
    // The country alone is kMaxLineBytes long, so with the surrounding JSON the line exceeds the
    // limit.
    QByteArray huge = "{\"command\":\"connect\",\"options\":{\"country\":\"" +
                      QByteArray(CommandRequest::kMaxLineBytes, 'a') + "\"}}\n";
    QTest::newRow("too long") << huge << false;
  }
  void requestLines() {
    QFETCH(QByteArray, line);
    QFETCH(bool, accepted);
    QCOMPARE(CommandRequest::decode(line).has_value(), accepted);
  }

  void replies() {
    // An update reply is marked not final; decoding must keep both that flag and its data.
    CommandReply update = CommandReply::done({{"status", "Connecting"}});
    update.final = false;
    const auto back = CommandReply::decode(update.encode());
    QVERIFY(back);
    QVERIFY(!back->final);
    QCOMPARE(back->data, update.data);
    const CommandReply failed =
        CommandReply::failed(ExitCode::BalanceTooLow, QStringLiteral("too low\nsecond line"));
    const auto failedBack = CommandReply::decode(failed.encode());
    QVERIFY(failedBack);
    QCOMPARE(failedBack->exit, ExitCode::BalanceTooLow);
    QVERIFY(!failedBack->error.contains('\n'));  // errors stay one line
    // An unknown exit code, or a reply with no data field, does not decode.
    QVERIFY(!CommandReply::decode("{\"exit\":99,\"data\":{},\"final\":true}\n"));
    QVERIFY(!CommandReply::decode("{\"exit\":0,\"final\":true}\n"));
  }
};

// Runs without a GUI application.
QTEST_GUILESS_MAIN(TstCliProtocol)
#include "tst_cli_protocol.moc"
