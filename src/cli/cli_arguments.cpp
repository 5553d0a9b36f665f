/*
 * Turns the program's argument list into one of three results: a Run carrying a CommandRequest,
 * help text, or a one-line error. The first word after the program name picks the command. shapeOf
 * gives that command's summary, options and optional positional argument, and these set up a fresh
 * QCommandLineParser for that command alone. Set options are copied into the request's option map:
 * flags as true, valued options as their string, and the positional as "country". --json becomes a
 * field of the Run instead. The request is then encoded and decoded once, so anything the
 * receiving side would reject fails here as an argument error.
 */
#include "cli/cli_arguments.h"

#include <QCommandLineParser>

namespace CliArguments {
namespace {

// Shown in usage lines in place of the executable path that Qt would print.
const QString kProgram = QStringLiteral("pellora-cli");

// Top-level help, returned for --help, -h or help in the command position; per-command help comes
// from the parser instead.
QString overview() {
  return QStringLiteral(
      "Usage: pellora-cli COMMAND [options]\n"
      "Drives Pellora from a terminal; with the window open, the window carries the command out.\n"
      "\n"
      "Commands:\n"
      "  status [--json] [--watch]                 connection, node, address, balance\n"
      "  connect [COUNTRY | --node ID | --auto] [--wait]\n"
      "  disconnect [--wait]\n"
      "  countries [--json] [--nodes COUNTRY]      countries with price and node count\n"
      "  account [--json]                          balance and deposit address\n"
      "  login                                     reads the API key from standard input\n"
      "  logout                                    disconnects, then signs out\n"
      "\n"
      "pellora-cli COMMAND --help describes a command.\n"
      "\n"
      "Exit codes: 0 done, 1 failed, 2 bad arguments, 3 not signed in, 4 key refused,\n"
      "5 no network, 6 balance too low, 7 tunnel helper unreachable, 8 preferences busy.\n");
}

// Everything parse needs about one command; a null summary marks an unknown command.
struct CommandShape {
  const char *summary = nullptr;
  QList<QCommandLineOption> options;
  const char *positional = nullptr;  // name of the one optional positional argument
  const char *positionalHelp = nullptr;
};

// Matches the command name exactly and case-sensitively; the json and wait options are built once
// and shared by the commands that take them.
CommandShape shapeOf(const QString &command) {
  const QCommandLineOption json(QStringLiteral("json"), QStringLiteral("One JSON object."));
  const QCommandLineOption wait(QStringLiteral("wait"),
                                QStringLiteral("Return once it is done (the window's start "
                                               "otherwise goes on by itself)."));
  if (command == QLatin1String("status")) {
    return {
        "Shows Disconnected / Connecting / Connected, the country and node, the public "
        "address and region, and the balance.",
        {json, QCommandLineOption(QStringLiteral("watch"),
                                  QStringLiteral("Print each change until interrupted."))}};
  }
  // --node has a value name, so it reaches the request as its string; --auto and --wait have none
  // and become true.
  if (command == QLatin1String("connect")) {
    return {
        "Connects: to a node of COUNTRY at its shown price, to node ID, to any country "
        "(--auto), or to the node chosen last.",
        {QCommandLineOption(QStringLiteral("node"), QStringLiteral("This node."),
                            QStringLiteral("ID")),
         QCommandLineOption(QStringLiteral("auto"), QStringLiteral("Any country.")), wait},
        "COUNTRY",
        "Country name or two-letter code, as `countries` lists them."};
  }
  if (command == QLatin1String("disconnect")) {
    return {"Stops the tunnel and the node's paid service.", {wait}};
  }
  if (command == QLatin1String("countries")) {
    return {"Lists the countries with their shown price and node count.",
            {json, QCommandLineOption(QStringLiteral("nodes"),
                                      QStringLiteral("List this country's nodes instead."),
                                      QStringLiteral("COUNTRY"))}};
  }
  if (command == QLatin1String("account")) {
    return {"Shows the balance and deposit address.", {json}};
  }
  // No options: the key is added to the request after parsing, from standard input.
  if (command == QLatin1String("login")) {
    return {
        "Signs in with the API key read from standard input (never an argument: every "
        "user can read arguments in the process list).",
        {}};
  }
  if (command == QLatin1String("logout")) {
    return {"Disconnects (stopping the paid service), then signs out.", {}};
  }
  // The null summary is what parse checks to report an unknown command.
  return {nullptr, {}};
}

}  // namespace

std::variant<Run, Help, Error> parse(const QStringList &arguments) {
  // Drops the program name, so rest[0] is the command word.
  const QStringList rest = arguments.mid(1);
  if (rest.isEmpty()) {
    return Error{QStringLiteral("no command; pellora-cli --help lists them")};
  }
  const QString &command = rest.first();
  // These words count as help only in the command position; after a command, -h or --help is
  // handled by the parser.
  if (command == QLatin1String("--help") || command == QLatin1String("-h") ||
      command == QLatin1String("help")) {
    return Help{overview()};
  }
  const CommandShape shape = shapeOf(command);
  if (!shape.summary) {
    // Cut to 64 characters so an arbitrarily long word cannot flood the error line.
    return Error{QStringLiteral("unknown command \"%1\"; pellora-cli --help lists them")
                     .arg(command.left(64))};
  }

  QCommandLineParser parser;
  parser.setApplicationDescription(QString::fromUtf8(shape.summary));
  // With this mode, -json is read as --json rather than as the short options -j -s -o -n.
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                                QStringLiteral("This text."));
  parser.addOption(help);
  parser.addOptions(shape.options);
  if (shape.positional) {
    parser.addPositionalArgument(QString::fromLatin1(shape.positional),
                                 QString::fromUtf8(shape.positionalHelp),
                                 QStringLiteral("[%1]").arg(QLatin1String(shape.positional)));
  }
  // parse treats its first element as the program name and skips it, so the command word is
  // replaced there; ["status","--json"] becomes ["pellora-cli status","--json"].
  QStringList words = rest;
  words.first() = kProgram + QLatin1Char(' ') + command;
  if (!parser.parse(words)) {
    return Error{parser.errorText()};
  }
  // Help wins over every other option and over the positional count check below.
  if (parser.isSet(help)) {
    // Qt names the program by its path; the usage line reads as the user types it.
    QString text = parser.helpText();
    const qsizetype end = text.indexOf(QLatin1String(" [options]"));
    // For "Usage: <path> [options] [COUNTRY]", the 7 characters of "Usage: " are kept and
    // everything up to " [options]" becomes "pellora-cli connect"; if either pattern is missing,
    // the text is returned unchanged.
    if (text.startsWith(QLatin1String("Usage: ")) && end > 0) {
      text.replace(7, end - 7, kProgram + QLatin1Char(' ') + command);
    }
    return Help{text};
  }
  const QStringList positional = parser.positionalArguments();
  // A command with a positional allows one word, the others none; "connect de fr" has two and
  // fails.
  if (positional.size() > (shape.positional ? 1 : 0)) {
    return Error{QStringLiteral("%1 takes no further arguments").arg(command)};
  }

  Run run;
  run.request.command = command;
  // Each option is keyed by its first name, and only set options are copied, so an absent flag is
  // missing from the map rather than false.
  for (const QCommandLineOption &option : shape.options) {
    const QString name = option.names().first();
    if (!parser.isSet(option)) {
      continue;
    }
    if (name == QLatin1String("json")) {
      run.json = true;
    } else if (option.valueName().isEmpty()) {
      run.request.options.insert(name, true);
    } else {
      run.request.options.insert(name, parser.value(option));
    }
  }
  if (!positional.isEmpty()) {
    // Stored as "country" whatever the declared name; only connect declares a positional.
    run.request.options.insert(QStringLiteral("country"), positional.first());
  }
  run.needsKey = command == QLatin1String("login");
  // The same checks a listener makes; a key is added later and checked there.
  if (!CommandRequest::decode(run.request.encode())) {
    // The caller turns this into the bad-arguments exit code before anything else runs.
    return Error{QStringLiteral("an argument is too long or holds control characters")};
  }
  return run;
}

}  // namespace CliArguments
