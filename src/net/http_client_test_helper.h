#pragma once

#include <string>

namespace update {

// Test knob: trust only the certificates in this PEM file (empty: the system's authorities
// again). Reset by ResetUpdateState.
void SetCaFileForTesting(const std::string& pem_path);

}  // namespace update
