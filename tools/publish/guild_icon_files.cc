/*
 * Holds a guild icon picture, its index and its version text against the launcher's bounds and
 * collects the reasons for refusal as sentences. IconProblems judges the three inputs
 * independently and reports at most one problem for each, so a caller can show them together. Its
 * version check goes through IconVersion, which can also read a version that is already published.
 * Nothing is stored and no file is touched.
 */
#include "guild_icon_files.h"

#include <exception>

#include "net/transfer_limits.h"
#include "shell/ini_file.h"
#include "update/dds_writer.h"
#include "update/guild_icons.h"
#include "update/png_reader.h"

namespace publish {
namespace {

// Drops every byte up to 32, so tabs and line ends go as well. Without the unsigned cast, bytes
// from 128 up could be negative and count as blanks.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return s;
}

}  // namespace

int IconVersion(std::string_view version) {
  const std::string_view v = Trim(version);
  // Signs and decimal points are refused. The limit of five counts leading zeros, so "000012"
  // gives -1 for its six characters.
  if (v.empty() || v.size() > 5 || v.find_first_not_of("0123456789") != std::string_view::npos) {
    return -1;
  }
  const std::optional<int32_t> n = shell::ParseInteger(std::string(v));
  // "0" passes the digit test and is refused here.
  return n && *n >= 1 && *n <= kMaxIconVersion ? int(*n) : -1;
}

std::vector<std::string> IconProblems(std::string_view picture, std::string_view index,
                                      std::string_view version) {
  std::vector<std::string> problems;
  const net::TransferLimits limits = net::Limits();
  if (int64_t(picture.size()) < update::kMinIconPngSize) {
    problems.push_back("the picture has " + std::to_string(picture.size()) +
                       " bytes; the launcher takes no fewer than " +
                       std::to_string(update::kMinIconPngSize));
  } else if (picture.size() > limits.icon_picture_body) {
    problems.push_back("the picture has " + std::to_string(picture.size()) +
                       " bytes; the launcher downloads no more than " +
                       std::to_string(limits.icon_picture_body));
  } else {
    // A decoding failure becomes an entry in the list instead of leaving the function, so the
    // index and the version are still checked.
    try {
      const update::Picture p = update::ReadPng(picture);
      // Refused when both sides are short; one side of kMinIconSide is enough.
      if (p.width < update::kMinIconSide && p.height < update::kMinIconSide) {
        problems.push_back("the picture is " + std::to_string(p.width) + " x " +
                           std::to_string(p.height) + "; the launcher needs one side of " +
                           std::to_string(update::kMinIconSide) + " or more");
      } else if (int64_t(update::EncodeDdsHeader(p).size() + p.pixels.size()) <
                 update::kMinIconDdsSize) {
        problems.push_back("the picture makes a texture smaller than the " +
                           std::to_string(update::kMinIconDdsSize) + " bytes the launcher stores");
      }
    } catch (const std::exception& e) {
      problems.push_back(std::string("the picture cannot be read: ") + e.what());
    }
  }
  if (int64_t(index.size()) < update::kMinIconTxtSize) {
    problems.push_back("the index has " + std::to_string(index.size()) +
                       " bytes; the launcher takes no fewer than " +
                       std::to_string(update::kMinIconTxtSize));
  } else if (index.size() > limits.icon_index_body) {
    problems.push_back("the index has " + std::to_string(index.size()) +
                       " bytes; the launcher downloads no more than " +
                       std::to_string(limits.icon_index_body));
  } else if (index.find(".dds") == std::string_view::npos) {
    problems.push_back("the index names no \".dds\" texture; the launcher refuses it");
  }
  if (IconVersion(version) < 0) {
    problems.push_back("the version \"" + std::string(Trim(version)) +
                       "\" is not a whole number from 1 to " + std::to_string(kMaxIconVersion));
  }
  return problems;
}

}  // namespace publish
