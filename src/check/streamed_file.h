#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "check/fetched_file.h"
#include "net/growing_body.h"
#include "net/transfer_pool.h"

namespace verify {

// Expands the body of a loose client file while it arrives into its incoming copy `temp`,
// hashing what it writes, as PrepareFetchedFile does once a body is whole: the same digest, the
// same errors, the copy put on the disk when its MD5 is `expected`. The copy never grows past
// what update::ExpansionLimit allows the body received so far: a bomb stops there, a body still
// arriving waits for more of itself. Fills `prepared`; leaves it empty, and no copy, when
// `stopping` turns true or the transfer ends without the whole body (the next request starts
// the copy anew from the body's first byte).
void StreamFetchedFile(net::GrowingBody& body, net::PreparedBody& prepared, const std::string& temp,
                       const std::string& expected, const std::function<bool()>& stopping);

// The transfer of a loose client file listed with `expected` and brought in through `temp`: a
// body that goes to its file is expanded as it arrives (above), a small one once whole
// (FetchedFileRequest, flushed through `batch` when given; a streamed copy flushes itself).
net::FetchRequest StreamedFileRequest(uint32_t line, std::string remote, std::string body_file,
                                      std::string temp, std::string expected,
                                      BatchFlush* batch = nullptr);

}  // namespace verify
