#pragma once

#include <string>
#include <string_view>

#include "pck/format.h"

namespace update {

// The three characters in front of every published key value, agreed with the service.
inline constexpr std::string_view kProtectKeyPrefix = "PK_";

// The protection password's default, used when launcher.ini Options/ProtectPassword is not set.
// The service enciphers its published keys with the same password.
inline constexpr std::string_view kDefaultProtectPassword = "v3Kx9Tq";

// The highest protection level a record may carry.
inline constexpr int kMaxProtectLevel = pck::kMaxProtectLevel;

// Decodes a published ProtectKey / OldProtectKey value: kProtectKeyPrefix, then Base64 of at least
// 16 bytes, which XOR-ed with `password` (8-bit text, repeating; no XOR when it is empty) give the
// record. The record is written whenever 16 bytes were decoded; the result is true only when the
// value has the right form and the record is one the engine can use (ProtectKeyRec::Problem is
// empty: level at most kMaxProtectLevel, a whole tail from level 4 on).
bool DecodeProtectKey(std::string_view value, std::string_view password,
                      pck::ProtectKeyRec& record);

// The value that DecodeProtectKey turns back into `record` with `password`.
std::string EncodeProtectKey(const pck::ProtectKeyRec& record, std::string_view password);

}  // namespace update
