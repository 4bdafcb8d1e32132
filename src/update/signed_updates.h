#pragma once

#include <string>
#include <string_view>

#include "update/signed_document.h"
#include "update/update_texts.h"

namespace update {

// Decides whether the version document `text` just downloaded may be used: with a trusted key
// and RequireSignedUpdates (or a document that claims a signature) its signature is fetched and
// checked, with its expiry, against rollback and against a change under the same Version. A
// refusal is logged in red and gives false. An accepted signed document is remembered for this
// run (its list bindings) and in launcher.ini (Version and digest, the announced next key). An
// empty text (no document) is not refused; it binds nothing.
bool AcceptVersionDocument(const std::string& text);

// Forgets the accepted document (no list is bound until the next one is accepted).
void ResetAcceptedDocument();

// True when the document in use was signed: its lists are bound.
bool DocumentIsSigned();

// True when the document in use is a signed.ini, which binds the launcher files: a launcher file
// is then installed only when it is the one SignedLauncher names.
bool BindsLauncherFiles();

// The launcher file `name` as the signed.ini in use binds it (build and SHA-256); nullptr when it
// binds no such file (or no signed.ini is in use).
const SignedLauncherFile* SignedLauncher(const std::string& name);

// True when the last GetBoundListFile gave up on a list that did not match the signed document
// (it said so in red; that is the whole failure).
bool ListMismatchReported();

// True when the document in use is not signed, or when `data`, the tree's file `name`, has the
// SHA-256 its list index gives; otherwise false with `problem` (also when the index does not name
// the file).
bool FileIsBound(const std::string& name, std::string_view data, std::string& problem);

// GetInetFile(relative `url`) of the list file `name` into `target`. When the document in use is
// signed, the file's SHA-256 must be the one its list index gives; a mismatch is a failed
// transfer, offered for retry (another server may have the right one). False when the transfer
// failed or the mismatch was not retried. Raises what GetInetFile raises.
bool GetBoundListFile(const std::string& url, const std::string& name, const std::string& target);

}  // namespace update
