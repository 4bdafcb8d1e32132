#pragma once

#include <string>

namespace net {

// Test knob: trust only the certificates in this PEM file (empty: the system's authorities
// again). Reset by ResetTransportState (transport_state.h).
void SetCaFileForTesting(const std::string& pem_path);

}  // namespace net
