#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace net {

// A body cut part-way is kept for the next attempt: its first bytes in a file, and beside it
// (that name + ".meta") the validator the server sent with them. The next request asks for the
// rest with Range and If-Range: the server sends the rest only while the file is unchanged.

// The record's file beside `body_path`.
std::string PartialMetaPath(const std::string& body_path);

// The validator stored beside `body_path`; empty when there is none or it is damaged (then the
// body cannot be resumed).
std::string ReadPartialValidator(const std::string& body_path);

// Records `validator` beside `body_path` (replacing the record). Raises platform::Error.
void WritePartialValidator(const std::string& body_path, const std::string& validator);

// Deletes a kept body and its record (what does not exist is no error).
void DeletePartial(const std::string& body_path);

// The validator of a response, from its ETag and Last-Modified header values: a strong ETag,
// else the date; empty when neither can be sent back in If-Range (a weak ETag cannot).
std::string ResponseValidator(std::string_view etag, std::string_view last_modified);

// Parses a Content-Range value "bytes FIRST-LAST/TOTAL" (TOTAL may be "*", given as -1).
bool ParseContentRange(std::string_view value, uint64_t& first, uint64_t& last, int64_t& total);

}  // namespace net
