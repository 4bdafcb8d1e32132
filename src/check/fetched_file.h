#pragma once

#include <functional>
#include <string>

#include "net/transfer_pool.h"

namespace verify {

// Expands the fetched body of a loose client file into its incoming copy `temp`, hashing what it
// writes, and puts the copy on the disk when its MD5 is `expected` (so that it may take the
// target's name at once). The body is the result's own or, when it is in its file, `body_file`'s
// (left in place: it is deleted once the line is done). A body that would expand past
// update::ExpansionLimit is refused as soon as it gets there (a bomb writes no more than that).
// Fills `r.prepared`: done with the digest, or the expansion's error (the copy deleted); neither
// when `stopping` turned true (nor a copy: asked before the copy is created, so that a step that
// is to give up leaves `temp` alone).
// Runs on the transfer pool's prepare workers, ahead of the line's turn.
void PrepareFetchedFile(net::FetchResult& r, const std::string& body_file, const std::string& temp,
                        const std::string& expected, const std::function<bool()>& stopping);

// The transfer of a loose client file that is listed with `expected` and brought in through
// `temp`, its body prepared as above.
net::FetchRequest FetchedFileRequest(uint32_t line, std::string remote, std::string body_file,
                                     std::string temp, std::string expected);

}  // namespace verify
