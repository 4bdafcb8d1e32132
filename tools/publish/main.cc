// launcher-publish: builds and serves the update server's tree of files.
#include <iostream>
#include <string>
#include <vector>

#include "cli/subcommand.h"
#include "command_line.h"
#include "commands.h"

namespace {

struct Command {
  const char* name;
  int (*run)(const std::vector<std::string>& args);
  const char* usage;
};

constexpr Command kCommands[] = {
    {"release", publish::ReleaseCommand,
     "release SERVERDIR --client CLIENTDIR --key KEY [--password TEXT] [--server URL[=NAME]]...\n"
     "          [--launcher-build N --launcher FILE [--launcher FILE] [--launcher-name NAME]]\n"
     "          [--sign-key PRIVATE [--expires-days N] [--next-sign-key PUBLIC|none] | "
     "--unsigned]\n"
     "          [--jobs N] [--delta-from K]\n"
     "      publish CLIENTDIR as the next update number of the tree in SERVERDIR; each launcher\n"
     "      FILE is published under its own name, \"launcher.exe\" or \"launcher\" (one per\n"
     "      platform), or a single one under --launcher-name, and needs --sign-key. With\n"
     "      --sign-key the update documents are signed too (signed.ini, lists.sha256, valid N\n"
     "      days, default 30) and every published launcher file is signed again; give\n"
     "      --sign-key twice to sign with an old and a new key, and --next-sign-key to announce\n"
     "      the new key to the launchers. A signed tree takes an unsigned release only with\n"
     "      --unsigned. Changed files get patches from their contents of the last K releases\n"
     "      (default 3; 0: none)"},
    {"resign", publish::ResignCommand,
     "resign SERVERDIR --sign-key PRIVATE [--expires-days N] [--next-sign-key PUBLIC|none]\n"
     "          [--server URL[=NAME]]...\n"
     "      renew the signatures and expiry of the published update documents and launcher\n"
     "      files; with --server, publish that server list instead"},
    {"keygen", publish::KeygenCommand,
     "keygen PRIVATE PUBLIC\n"
     "      make an Ed25519 key pair for signing the launcher and the update documents"},
    {"list-encrypt", publish::ListEncryptCommand,
     "list-encrypt TEXTFILE LISTFILE --key KEY\n"
     "      UTF-8 name=value text -> list file"},
    {"list-decrypt", publish::ListDecryptCommand,
     "list-decrypt LISTFILE --key KEY\n"
     "      list file -> UTF-8 text on stdout"},
    {"protect-key", publish::ProtectKeyCommand,
     "protect-key --key KEY [--password TEXT]\n"
     "      print the ProtectKey value for version.ini"},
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
         "\nKEY is a protection key record as 32 hexadecimal digits (Level first) or \"none\".\n"
         "--password defaults to the launcher's built-in protection password.\n";
}

std::string CommandUsage(const Command& c) {
  return std::string("usage: launcher-publish ") + c.usage + "\n";
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    std::cerr << Usage();
    return cli::kExitUsage;
  }
  if (cli::IsHelpOption(args[0]) || args[0] == "help") {
    std::cout << Usage();
    return cli::kExitOk;
  }
  const Command* command = cli::FindTool(kCommands, args[0]);
  if (command == nullptr) {
    std::string message = "unknown command \"" + args[0] + "\"";
    for (const Command* c : cli::NearTools(kCommands, args[0])) {
      message += std::string(" (did you mean ") + c->name + "?)";
    }
    return cli::UsageError("launcher-publish", message, Usage());
  }
  std::vector<std::string> rest(args.begin() + 1, args.end());
  for (const std::string& a : rest) {
    if (cli::IsHelpOption(a)) {
      std::cout << CommandUsage(*command);
      return cli::kExitOk;
    }
  }
  const std::string program = std::string("launcher-publish ") + command->name;
  try {
    return command->run(rest);
  } catch (const publish::UsageError& e) {
    return cli::UsageError(program, e.what(), CommandUsage(*command));
  } catch (const std::exception& e) {
    std::cerr << program << ": " << e.what() << "\n";
    return cli::kExitFailed;
  }
}
