// The names and meanings of the result codes, for the texts that hosts show.
#include <cinttypes>
#include <cstdio>

#include "zephost/host.h"

namespace zephost {

// Turns result codes into text for people: ResultName gives the symbolic name with the number, and
// ResultMeaning gives a plain sentence. The two are independent look-ups by exact value that share
// no table, so a new code needs an entry in both. Neither fails on an unknown code: the first
// falls back to the bare number, the second to a general sentence.
std::string ResultName(ZEPResult result) {
  struct Named {
    ZEPResult code;
    const char* name;
  };
  static constexpr Named kNames[] = {
      {S_OK, "S_OK"},
      {S_FALSE, "S_FALSE"},
      {ZEP_S_EXISTS, "ZEP_S_EXISTS"},
      {E_INVALIDARG, "E_INVALIDARG"},
      {E_POINTER, "E_POINTER"},
      {E_NOINTERFACE, "E_NOINTERFACE"},
      {E_FAIL, "E_FAIL"},
      {E_OUTOFMEMORY, "E_OUTOFMEMORY"},
      {E_UNEXPECTED, "E_UNEXPECTED"},
      {ZEP_E_ALREADY_EXISTS, "ZEP_E_ALREADY_EXISTS"},
      {ZEP_E_NOT_FOUND, "ZEP_E_NOT_FOUND"},
      {ZEP_E_INVALID_DATA, "ZEP_E_INVALID_DATA"},
      {ZEP_E_PORT_MISMATCH, "ZEP_E_PORT_MISMATCH"},
      {ZEP_E_INCOMPLETE, "ZEP_E_INCOMPLETE"},
      {ZEP_E_TYPE_MISMATCH, "ZEP_E_TYPE_MISMATCH"},
      {ZEP_E_NO_DIRECTORY, "ZEP_E_NO_DIRECTORY"},
      {ZEP_E_NOT_SUBGRAPH_NODE, "ZEP_E_NOT_SUBGRAPH_NODE"},
  };
  // Sixteen bytes are enough for both forms: "0x" with eight digits, or at most the ten digits of
  // 2147483647, plus the terminating NUL.
  char number[16];
  if (result < 0) {
    // Failures are negative and are shown by their bit pattern, padded to eight digits: -1 becomes
    // 0xFFFFFFFF. The cast gives the unsigned type that the format expects. Other codes are
    // printed in decimal, so 1 stays "1".
    std::snprintf(number, sizeof number, "0x%08" PRIX32, static_cast<std::uint32_t>(result));
  } else {
    std::snprintf(number, sizeof number, "%" PRId32, result);
  }
  for (const Named& named : kNames) {
    // The first entry with the code wins, so if two names ever shared a value, the later one would
    // never be shown.
    if (named.code == result) return std::string(named.name) + " (" + number + ")";
  }
  return number;
}

std::string ResultMeaning(ZEPResult result) {
  if (result == ZEP_E_INVALID_DATA) return "the document is malformed or lacks a required part";
  if (result == ZEP_E_NOT_FOUND) return "something the document refers to was not found";
  if (result == ZEP_E_ALREADY_EXISTS) return "the document defines something twice";
  if (result == ZEP_E_NO_DIRECTORY) return "the directory does not exist or holds no matching file";
  if (result == ZEP_E_INCOMPLETE) return "an element lacks what it needs (a node without type, an edge without ends)";
  if (result == E_OUTOFMEMORY) return "out of memory";
  if (result == E_INVALIDARG) return "an argument was rejected";
  if (result == E_UNEXPECTED) return "the library met an unexpected state (an internal error, or a call that makes no sense here)";
  if (result == E_POINTER) return "a required result was not asked for";
  if (result == E_NOINTERFACE) return "the library does not offer what was asked for";
  if (result == E_FAIL) return "the request was refused as a whole";
  if (result == ZEP_E_PORT_MISMATCH) return "an edge names another port than the one it is attached to";
  if (result == ZEP_E_TYPE_MISMATCH) return "a value of the wrong kind for its property";
  if (result == ZEP_E_NOT_SUBGRAPH_NODE) return "the node holds no subgraph";
  if (result == S_FALSE) return "nothing was done";
  // Codes without a sentence of their own end here, S_OK and ZEP_S_EXISTS included, so this text
  // suits a result already known to be a failure.
  return "the operation failed";
}

}  // namespace zephost
