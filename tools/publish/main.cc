// launcher-publish: builds and serves the update server's tree of files.
#include <algorithm>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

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
     "          [--jobs N]\n"
     "      publish CLIENTDIR as the next update number of the tree in SERVERDIR; each launcher\n"
     "      FILE is published under its own name, \"launcher.exe\" or \"launcher\" (one per\n"
     "      platform), or a single one under --launcher-name, and needs --sign-key. With\n"
     "      --sign-key the update documents are signed too (signed.ini, lists.sha256, valid N\n"
     "      days, default 30) and every published launcher file is signed again; give\n"
     "      --sign-key twice to sign with an old and a new key, and --next-sign-key to announce\n"
     "      the new key to the launchers. A signed tree takes an unsigned release only with\n"
     "      --unsigned"},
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

void PrintUsage(std::ostream& out) {
  out << "usage: launcher-publish COMMAND [ARGS]\n\n";
  for (const Command& c : kCommands) out << "  " << c.usage << "\n";
  out << "\nKEY is a protection key record as 32 hexadecimal digits (Level first) or \"none\".\n"
         "--password defaults to the launcher's built-in protection password.\n";
}

// Letters the two names do not share, for suggesting a command on a typo.
size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diag = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] != b[j - 1])});
      diag = up;
    }
  }
  return row[b.size()];
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    PrintUsage(args.empty() ? std::cerr : std::cout);
    return args.empty() ? 2 : 0;
  }
  const Command* command = nullptr;
  for (const Command& c : kCommands) {
    if (args[0] == c.name) command = &c;
  }
  if (command == nullptr) {
    std::cerr << "launcher-publish: unknown command \"" << args[0] << "\"";
    for (const Command& c : kCommands) {
      if (EditDistance(args[0], c.name) <= 2) std::cerr << " (did you mean " << c.name << "?)";
    }
    std::cerr << "\n";
    PrintUsage(std::cerr);
    return 2;
  }
  std::vector<std::string> rest(args.begin() + 1, args.end());
  for (const std::string& a : rest) {
    if (a == "--help" || a == "-h") {
      std::cout << "usage: launcher-publish " << command->usage << "\n";
      return 0;
    }
  }
  try {
    return command->run(rest);
  } catch (const publish::UsageError& e) {
    std::cerr << "launcher-publish " << command->name << ": " << e.what() << "\n"
              << "usage: launcher-publish " << command->usage << "\n";
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "launcher-publish " << command->name << ": " << e.what() << "\n";
    return 1;
  }
}
