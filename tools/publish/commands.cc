/*
 * Turns the arguments of each publishing subcommand into options, hands them to the code that does
 * the work and prints the result on stdout. A command first declares its accepted options to
 * CommandLine, then the helpers above the commands convert and cross-check the groups that several
 * commands share, such as keys, passwords, servers and signing. Wrong combinations raise
 * UsageError and failures of the work itself surface as other exceptions, so a returned value
 * means the command ran through. That value is 0, except that the status command returns 1 when it
 * finds problems.
 */
#include "commands.h"

#include <filesystem>
#include <fstream>
#include <iostream>

#include "client_scan.h"
#include "command_line.h"
#include "document_signing.h"
#include "guild_icon_files.h"
#include "guild_icon_publish.h"
#include "new_protect_key.h"
#include "platform/error.h"
#include "platform/file_ops.h"
#include "platform/fs_path.h"
#include "platform/process.h"
#include "platform/text.h"
#include "release.h"
#include "serve.h"
#include "signing.h"
#include "tree_status.h"
#include "update/archive_templates.h"
#include "update/list_file.h"
#include "update/protect_key.h"
#include "update/update_state.h"

namespace publish {
namespace {

// A text file given to list-encrypt is read whole; a client list is far smaller than this.
constexpr uintmax_t kMaxTextFile = uintmax_t(256) << 20;

// ParseKeyArgument returns nullopt for the word "none", so a missing option and an explicit "none"
// are told apart here and get different messages.
pck::ProtectKeyRec RequiredKey(const CommandLine& cl) {
  std::optional<std::string> text = cl.Value("key");
  if (!text) throw UsageError("--key KEY is required");
  std::optional<pck::ProtectKeyRec> key = ParseKeyArgument(*text);
  if (!key) throw UsageError("this command needs a key record, not \"none\"");
  return *key;
}

// Here a missing --key and "--key none" mean the same: no key record.
std::optional<pck::ProtectKeyRec> OptionalKey(const CommandLine& cl) {
  std::optional<std::string> text = cl.Value("key");
  return text ? ParseKeyArgument(*text) : std::nullopt;
}

// The bytes the launcher enciphers with: it turns its ProtectPassword setting into code page 936.
// A character that code page lacks would become "?" there, so it is refused rather than silently
// made into another password.
std::string Password(const CommandLine& cl) {
  const std::string text =
      cl.Value("password").value_or(std::string(update::kDefaultProtectPassword));
  // Checked before the conversion, which is meant for UTF-8 input.
  if (!IsValidUtf8(text)) throw UsageError("--password is not UTF-8 text");
  std::string bytes = platform::Utf8ToCp936(text);
  // The round trip finds lost characters: one that turned into "?" no longer equals the original
  // text, while a "?" the user really typed comes back unchanged and passes.
  if (platform::Cp936ToUtf8(bytes) != text) {
    throw UsageError(
        "--password holds characters that code page 936 lacks; the launcher would read each "
        "of them as \"?\"");
  }
  return bytes;
}

// The launchers to publish: each --launcher FILE under its own file name, which must be one the
// launcher asks for (or the single file's --launcher-name).
std::vector<LauncherFile> Launchers(const CommandLine& cl) {
  std::vector<LauncherFile> launchers;
  const std::vector<std::string> files = cl.Values("launcher");
  const std::optional<std::string> rename = cl.Value("launcher-name");
  // A rename with no --launcher at all is refused too, not just one with several files.
  if (rename && files.size() != 1) throw UsageError("--launcher-name goes with one --launcher");
  for (const std::string& file : files) {
    const std::string name = rename ? *rename : platform::FsPath(file).filename().string();
    // The comparison is exact, so "Launcher.exe" is refused. With the duplicate check below, at
    // most two launchers can be given, one of each name.
    if (name != "launcher.exe" && name != "launcher") {
      throw UsageError(
          "a launcher is published under its own file name, which must be "
          "\"launcher.exe\" (Windows) or \"launcher\" (Linux), not \"" +
          name + "\"");
    }
    for (const LauncherFile& other : launchers) {
      if (other.name == name) {
        throw UsageError("two --launcher files named \"" + name + "\"; give one per platform");
      }
    }
    launchers.push_back({file, name});
  }
  return launchers;
}

// Every --server URL[=NAME], in order.
std::vector<ServerEntry> Servers(const CommandLine& cl) {
  std::vector<ServerEntry> servers;
  for (const std::string& s : cl.Values("server")) {
    try {
      servers.push_back(ParseServerArgument(s));
    } catch (const platform::Error& e) {
      // A malformed server is a mistake on the command line, so the error is raised again as
      // UsageError and main shows the usage with it.
      throw UsageError(e.what());
    }
  }
  return servers;
}

// --sign-key (repeatable), --expires-days and --next-sign-key.
DocumentSigning Signing(const CommandLine& cl) {
  DocumentSigning signing;
  signing.sign_keys = cl.Values("sign-key");
  const std::optional<int> days = cl.IntValue("expires-days", 1, kMaxExpiresDays);
  const std::optional<std::string> next = cl.Value("next-sign-key");
  // Without a signing key these two options would have no document to act on, so they are refused
  // instead of being ignored.
  if (signing.sign_keys.empty() && (days || next)) {
    throw UsageError("--expires-days and --next-sign-key go with --sign-key");
  }
  // Without --expires-days the default that DocumentSigning starts with is kept.
  signing.expires_days = days.value_or(signing.expires_days);
  // The word "none" is passed on as it stands; anything else is a file whose key is read at once,
  // so a bad path stops the command before any work. A file really called none can be given as
  // ./none.
  if (next) signing.next_key = *next == "none" ? "none" : ReadPublicKeyFile(*next);
  return signing;
}

}  // namespace

// The options are checked in full before RunRelease is called, so a usage error leaves the server
// folder as it was.
int ReleaseCommand(const std::vector<std::string>& args) {
  CommandLine cl(
      args,
      {"client", "key", "password", "server", "launcher-build", "launcher", "launcher-name",
       "sign-key", "expires-days", "next-sign-key", "jobs", "delta-from"},
      {"unsigned", "dry-run", "json"});
  cl.ExpectPositional(1);
  ReleaseOptions options;
  options.server_dir = cl.positional()[0];
  std::optional<std::string> client = cl.Value("client");
  if (!client) throw UsageError("--client CLIENTDIR is required");
  options.client_dir = *client;
  options.key = RequiredKey(cl);
  options.password = Password(cl);
  options.servers = Servers(cl);
  // Stays empty when the option is absent, so build 0 still counts as given in the check below.
  options.launcher_build = cl.IntValue("launcher-build", 0, INT32_MAX);
  options.launchers = Launchers(cl);
  options.signing = Signing(cl);
  options.unsigned_release = cl.Has("unsigned");
  if (options.unsigned_release && !options.signing.sign_keys.empty()) {
    throw UsageError("--unsigned and --sign-key exclude each other");
  }
  const bool any_launcher = options.launcher_build || !options.launchers.empty();
  // The three are accepted together or not at all, with one exception: --sign-key may stand alone,
  // since signing a release does not require a launcher. A build number with a launcher but no
  // signing key is refused.
  if (any_launcher &&
      (!options.launcher_build || options.launchers.empty() || options.signing.sign_keys.empty())) {
    throw UsageError("--launcher-build, --launcher and --sign-key go together");
  }
  // The default follows the machine but stops at 8, so 16 usable processors give 8 jobs and 4 give
  // 4; an explicit --jobs may go up to 64.
  options.jobs = cl.IntValue("jobs", 1, 64).value_or(std::min(8, platform::UsableProcessors()));
  options.delta_from = cl.IntValue("delta-from", 0, 100).value_or(kDefaultDeltaFrom);
  options.dry_run = cl.Has("dry-run");
  const ReleaseSummary summary = RunRelease(options);
  std::cout << (cl.Has("json") ? ReleaseSummaryJson(summary) : ReleaseSummaryText(summary));
  std::cout.flush();
  return 0;
}

int ResignCommand(const std::vector<std::string>& args) {
  CommandLine cl(args, {"sign-key", "expires-days", "next-sign-key", "server"}, {"json"});
  cl.ExpectPositional(1);
  DocumentSigning signing = Signing(cl);
  if (signing.sign_keys.empty()) throw UsageError("--sign-key PRIVATE is required");
  // Left as nullopt when no --server is given, so ResignTree can tell "not mentioned" from a list
  // of servers.
  std::optional<std::vector<ServerEntry>> servers;
  if (cl.Has("server")) servers = Servers(cl);
  const ResignSummary summary = ResignTree(cl.positional()[0], signing, servers);
  std::cout << (cl.Has("json") ? ResignSummaryJson(summary) : ResignSummaryText(summary));
  std::cout.flush();
  return 0;
}

int StatusCommand(const std::vector<std::string>& args) {
  CommandLine cl(args, {"password", "public-key"}, {"json"});
  cl.ExpectPositional(1);
  StatusOptions options;
  options.server_dir = cl.positional()[0];
  options.password = Password(cl);
  for (const std::string& file : cl.Values("public-key")) {
    options.public_keys.push_back(ReadPublicKeyFile(file));
  }
  const TreeStatus status = InspectTree(options);
  std::cout << (cl.Has("json") ? TreeStatusJson(status) : TreeStatusText(status));
  std::cout.flush();
  // The report is printed in either case; the exit code lets a script notice problems without
  // reading it.
  return status.problems.empty() ? 0 : 1;
}

int KeygenCommand(const std::vector<std::string>& args) {
  CommandLine cl(args, {});
  cl.ExpectPositional(2);
  GenerateSigningKeys(cl.positional()[0], cl.positional()[1]);
  // The value players' launchers trust: LauncherPublicKey=, or the build's LAUNCHER_SIGNING_KEY.
  std::cout << ReadPublicKeyFile(cl.positional()[1]) << "\n";
  return 0;
}

int ListEncryptCommand(const std::vector<std::string>& args) {
  CommandLine cl(args, {"key"});
  cl.ExpectPositional(2);
  const std::optional<pck::ProtectKeyRec> key = OptionalKey(cl);
  const std::string& source = cl.positional()[0];
  std::error_code ec;
  // On failure file_size returns the largest uintmax_t value, which would pass for a huge file;
  // testing `ec` afterwards keeps a missing file from being called too large and leaves it to the
  // read below. The order of the two operands matters, because the call is what sets `ec`.
  if (std::filesystem::file_size(source, ec) > kMaxTextFile && !ec) {
    throw platform::Error("\"" + source + "\" is too large for a list");
  }
  std::string text = platform::ReadWholeFile(source);
  // A leading UTF-8 byte order mark is dropped, as it would otherwise become part of the first
  // line and so of the first entry.
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
  if (!IsValidUtf8(text)) throw platform::Error("\"" + source + "\" is not UTF-8 text");
  update::WriteListFile(cl.positional()[1], update::SplitListLines(text), key);
  return 0;
}

int ListDecryptCommand(const std::vector<std::string>& args) {
  CommandLine cl(args, {"key"});
  cl.ExpectPositional(1);
  const std::optional<pck::ProtectKeyRec> key = OptionalKey(cl);
  std::vector<std::string> lines;
  // The list is read completely before anything is printed, so a failure leaves no partial list on
  // stdout.
  if (!update::ReadListFile(cl.positional()[0], lines, key)) {
    throw platform::Error("\"" + cl.positional()[0] +
                          "\" cannot be read: it is empty, damaged or made with another key");
  }
  for (const std::string& line : lines) std::cout << line << "\n";
  std::cout.flush();
  return 0;
}

// Works in two separate modes: --new makes a record of the given level and prints it in
// hexadecimal, while without --new an existing record is encoded with the password. Options of one
// mode are refused in the other, so a forgotten or extra --new does not pass unnoticed.
int ProtectKeyCommand(const std::vector<std::string>& args) {
  CommandLine cl(args, {"key", "password", "level"}, {"new"});
  cl.ExpectPositional(0);
  if (cl.Has("new")) {
    if (cl.Has("key") || cl.Has("password")) {
      throw UsageError("--new makes a key record; --key and --password go without it");
    }
    const std::optional<int> level = cl.IntValue("level", 0, update::kMaxProtectLevel);
    if (!level) throw UsageError("--new needs --level N");
    std::cout << NewProtectKey(*level).ToHex() << "\n";
    return 0;
  }
  if (cl.Has("level")) throw UsageError("--level goes with --new");
  const pck::ProtectKeyRec key = RequiredKey(cl);
  // A record given by hand must keep to the same upper limit that --new sets through its --level
  // range.
  if (key.Level > update::kMaxProtectLevel) {
    throw UsageError("the key record's Level must be at most " +
                     std::to_string(update::kMaxProtectLevel));
  }
  std::cout << update::EncodeProtectKey(key, Password(cl)) << "\n";
  return 0;
}

int IconsCommand(const std::vector<std::string>& args) {
  CommandLine cl(args, {"picture", "index", "version"});
  cl.ExpectPositional(1);
  const std::optional<std::string> picture = cl.Value("picture");
  const std::optional<std::string> index = cl.Value("index");
  if (!picture || !index) throw UsageError("--picture PNG and --index TEXT are required");
  // The version is optional here, so the number printed below is taken from the result and not
  // from the command line.
  const IconRelease done = PublishGuildIcons(cl.positional()[0], *picture, *index,
                                             cl.IntValue("version", 1, kMaxIconVersion));
  std::cout << "Guild icons version " << done.version << " published (was "
            << (done.previous < 1 ? std::string("none") : std::to_string(done.previous))
            << "): klan/f1 " << done.picture_bytes << " bytes, klan/f2 " << done.index_bytes
            << " bytes, klan/f3\n";
  return 0;
}

int ServeCommand(const std::vector<std::string>& args) {
  CommandLine cl(args, {"host", "port"});
  cl.ExpectPositional(1);
  // The default host is the loopback address, so other machines cannot connect unless --host names
  // another one.
  Serve(cl.positional()[0], cl.Value("host").value_or("127.0.0.1"),
        cl.IntValue("port", 0, 65535).value_or(8080));
  return 0;
}

int TemplatesCommand(const std::vector<std::string>& args) {
  CommandLine cl(args, {});
  cl.ExpectPositional(0);
  // Fills the list that the loop reads, so it has to come first. Each output line holds an
  // archive's name and its path prefix, separated by a tab.
  update::InitArchiveTemplates();
  for (const update::PckTemplate& t : update::Updater().ArchiveTemplates) {
    std::cout << t.pckname << "\t" << t.findpath << "\n";
  }
  return 0;
}

}  // namespace publish
