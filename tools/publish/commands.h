#pragma once

#include <string>
#include <vector>

namespace publish {

// The subcommands; each takes the arguments after its name and returns the exit status. They
// raise UsageError (exit 2) and platform::Error (exit 1).
int ReleaseCommand(const std::vector<std::string>& args);
int ResignCommand(const std::vector<std::string>& args);
int StatusCommand(const std::vector<std::string>& args);
int KeygenCommand(const std::vector<std::string>& args);
int ListEncryptCommand(const std::vector<std::string>& args);
int ListDecryptCommand(const std::vector<std::string>& args);
int ProtectKeyCommand(const std::vector<std::string>& args);
int IconsCommand(const std::vector<std::string>& args);
int ServeCommand(const std::vector<std::string>& args);
int TemplatesCommand(const std::vector<std::string>& args);

}  // namespace publish
