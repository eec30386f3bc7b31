// Replacing a set of documents as one: every staged file goes over its target, or, should any
// step fail, every target stays as it was. A journal beside the main document lists the set
// while it is being replaced, and each replaced document is kept as a hidden backup beside it
// until the last one is in place; a replacement cut short by the end of its process is undone
// (or, when every document was in place already, finished) by RecoverFileSet, which the next
// load or save of that main document calls.
#pragma once

#include <string>
#include <vector>

#include "foundation/messages.h"

namespace zep {

struct StagedFile {
  std::string staged;  // a complete new document
  std::string target;  // where it belongs
};

// The journal of the set whose main document is `mainDocument`: a hidden name beside it.
std::string FileSetJournal(const std::string& mainDocument);

// Puts every staged file in place of its target (a replaced one keeps its permissions). True
// when all are in place; false with `problem` saying why, every target then as it was and the
// staged files that were not moved left to the caller.
bool ReplaceFileSet(const std::string& journal, const std::vector<StagedFile>& files, std::string& problem);

enum class FileSetRecovery {
  None,      // no replacement was left unfinished
  Busy,      // another process is replacing the set right now
  Undone,    // the previous documents are back
  Finished,  // the new documents were all in place; what was kept of the old ones is gone
  Failed,    // the journal is kept, so that a later attempt may finish the work
};

// Undoes or finishes what a replacement with `journal` left when its process ended part way,
// and says which through `messages`, naming `mainDocument`.
FileSetRecovery RecoverFileSet(const std::string& journal, const std::string& mainDocument, const Messages& messages);

}  // namespace zep
