// launcher-publish: builds and serves the update server's tree of files.
#include <iostream>
#include <string>
#include <vector>

#include "cli/subcommand.h"
#include "command_line.h"
#include "commands.h"
#include "platform/arguments.h"

namespace {

// Entry point of the command-line tool: a table ties each command's name to its function and help
// text, and main picks one row and runs it. The first argument is tested for version and help
// before the table is searched, and the remaining arguments go to the chosen function untouched,
// so options are parsed there and not here. Its return value becomes the process's exit status,
// while exceptions derived from std::exception are turned into messages and exit codes in main.
// Both help printers build on the same usage strings, so a new row is enough to make a command
// callable and documented.
struct Command {
  const char* name;
  // Receives the arguments after the command name. It may throw: main calls it inside its try
  // block.
  int (*run)(const std::vector<std::string>& args);
  // Starts with the command name and has no final newline, because Usage and CommandUsage put
  // their own prefix before it and the newline after it. Continuation lines carry their own
  // indentation.
  const char* usage;
};

// Usage prints the rows in this order.
constexpr Command kCommands[] = {
    {"release", publish::ReleaseCommand,
     "release SERVERDIR --client CLIENTDIR --key KEY [--password TEXT] [--server URL[=NAME]]...\n"
     "          [--launcher-build N --launcher FILE [--launcher FILE] [--launcher-name NAME]]\n"
     "          [--sign-key PRIVATE [--expires-days N] [--next-sign-key PUBLIC|none] | "
     "--unsigned]\n"
     "          [--jobs N] [--dry-run] [--json] [--delta-from K]\n"
     "      publish CLIENTDIR as the next update number of the tree in SERVERDIR; a client that\n"
     "      matches the last release publishes nothing, and a new launcher, server list or\n"
     "      signing alone renews version.ini under the same number. KEY is a key record (not\n"
     "      \"none\"): protect-key --new makes one. --launcher-build N must be above the\n"
     "      published build. --dry-run says what would change and writes nothing; --json\n"
     "      prints one JSON object. Each launcher FILE is published under its own name,\n"
     "      \"launcher.exe\" or \"launcher\" (one per platform), or a single one under\n"
     "      --launcher-name, and needs --sign-key. With --sign-key the update documents are\n"
     "      signed too (signed.ini, lists.sha256, valid N days, default 30) and every published\n"
     "      launcher file is signed again; give --sign-key twice to sign with an old and a new\n"
     "      key, and --next-sign-key to announce the new key to the launchers. A signed tree\n"
     "      takes an unsigned release only with --unsigned. Changed files get patches from their\n"
     "      contents of the last K releases (default 3; 0: none)"},
    {"resign", publish::ResignCommand,
     "resign SERVERDIR --sign-key PRIVATE [--expires-days N] [--next-sign-key PUBLIC|none]\n"
     "          [--server URL[=NAME]]... [--json]\n"
     "      renew the signatures and expiry of the published update documents and launcher\n"
     "      files; with --server, publish that server list instead"},
    {"status", publish::StatusCommand,
     "status SERVERDIR [--password TEXT] [--public-key PUBLIC]... [--json]\n"
     "      what the tree publishes (update number, launcher builds, key level, signatures and\n"
     "      expiry, guild icons) and whether players can use it: every list deciphers with the\n"
     "      published key within the launcher's bounds, every listed copy is there and expands\n"
     "      to its digest, signed.ini binds version.ini, the lists and the launcher files and\n"
     "      has not expired, and (with --public-key) is signed by the key; exit 1 on a problem"},
    {"keygen", publish::KeygenCommand,
     "keygen PRIVATE PUBLIC\n"
     "      make an Ed25519 key pair for signing the launcher and the update documents; prints\n"
     "      the public key (the launchers' LauncherPublicKey value)"},
    {"list-encrypt", publish::ListEncryptCommand,
     "list-encrypt TEXTFILE LISTFILE --key KEY\n"
     "      UTF-8 name=value text -> list file"},
    {"list-decrypt", publish::ListDecryptCommand,
     "list-decrypt LISTFILE --key KEY\n"
     "      list file -> UTF-8 text on stdout"},
    {"protect-key", publish::ProtectKeyCommand,
     "protect-key --key KEY [--password TEXT] | --new --level N\n"
     "      print the ProtectKey value for version.ini; with --new, print a new random KEY for\n"
     "      protection level N (0 to 6; from 4 on its TailSize is 280 or more, as the archive\n"
     "      engine needs). A release may raise the level, never lower it"},
    {"icons", publish::IconsCommand,
     "icons SERVERDIR --picture PNG --index TEXT [--version N]\n"
     "      publish the guild icons as the icon endpoint serves them (klan/f1 the picture,\n"
     "      klan/f2 the index, klan/f3 the version; default one above the published one),\n"
     "      after checking both files as the launcher will"},
    {"serve", publish::ServeCommand,
     "serve SERVERDIR [--host 127.0.0.1] [--port 8080]\n"
     "      serve the tree over HTTP"},
    {"templates", publish::TemplatesCommand,
     "templates\n"
     "      print \"pckname<TAB>findpath\" per archive template"},
};

std::string Usage() {
  std::string out = "usage: launcher-publish COMMAND [ARGS]\n\n";
  for (const Command& c : kCommands) out += std::string("  ") + c.usage + "\n";
  return out +
         "\nKEY is a protection key record as 32 hexadecimal digits (Level first); list-encrypt\n"
         "and list-decrypt also take \"none\" (no record).\n"
         "--password defaults to the launcher's built-in protection password.\n"
         "\"launcher-publish --version\" prints the version.\n";
}

// Gives one command's text alone, for its help and for errors in its arguments, so the user need
// not search the full list.
std::string CommandUsage(const Command& c) {
  return std::string("usage: launcher-publish ") + c.usage + "\n";
}

}  // namespace

int main(int argc, char** argv) {
  // Must come before the copy below, which takes its strings from argc and argv as this call
  // leaves them.
  platform::Utf8Arguments(argc, argv);
  std::vector<std::string> args(argv + 1, argv + argc);
  // Without a command the usage goes to stderr with the usage exit code; when help is asked for,
  // it goes to stdout with success.
  if (args.empty()) {
    std::cerr << Usage();
    return cli::kExitUsage;
  }
  if (cli::IsVersionOption(args[0])) {
    std::cout << cli::VersionLine("launcher-publish");
    return cli::kExitOk;
  }
  // Only the first argument counts here, so "help release" prints the full usage and ignores
  // "release".
  if (cli::IsHelpOption(args[0]) || args[0] == "help") {
    std::cout << Usage();
    return cli::kExitOk;
  }
  const Command* command = cli::FindTool(kCommands, args[0]);
  if (command == nullptr) {
    std::string message = "unknown command \"" + args[0] + "\"";
    // Each near name adds its own hint: if "relase" yields release, the message reads: unknown
    // command "relase" (did you mean release?).
    for (const Command* c : cli::NearTools(kCommands, args[0])) {
      message += std::string(" (did you mean ") + c->name + "?)";
    }
    return cli::UsageError("launcher-publish", message, Usage());
  }
  std::vector<std::string> rest(args.begin() + 1, args.end());
  // Help wins wherever it stands, even in the place of an option's value, and returns before the
  // command runs, so "release DIR --help" publishes nothing.
  for (const std::string& a : rest) {
    if (cli::IsHelpOption(a)) {
      std::cout << CommandUsage(*command);
      return cli::kExitOk;
    }
  }
  // Built outside the try block so that both handlers can name the command, as in
  // "launcher-publish serve".
  const std::string program = std::string("launcher-publish ") + command->name;
  try {
    return command->run(rest);
  } catch (const publish::UsageError& e) {
    return cli::UsageError(program, e.what(), CommandUsage(*command));
  } catch (const std::exception& e) {
    // The failure is not about how the command was typed, so only the message is printed, with a
    // different exit code for scripts to test.
    std::cerr << program << ": " << e.what() << "\n";
    return cli::kExitFailed;
  }
}
