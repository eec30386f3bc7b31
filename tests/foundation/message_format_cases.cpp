// Compiled, not run: ZEP_FORMAT_CASE picks one call whose literal format does not match its
// arguments, and the compilation must stop at the check. Case 0 holds formats that match.
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/messages.h"

void Calls(const zep::Messages& messages, [[maybe_unused]] const std::string& text) {
#if ZEP_FORMAT_CASE == 0
  enum class Kind { A };
  messages.Error("%s (%d) %u %ld %lld %zu %x %c %f %g %p %% %5.2f %-8s %*d", text.c_str(), 1, 2u, 3L, 4LL,
                 std::size_t{5}, 6, 'c', 1.5, 2.5f, &text, 3.0, "left", 4, 5);
  messages.Trace(5, "plain");
  messages.Message(1, "%d %hd %hhu", Kind::A, short{1}, static_cast<unsigned char>(2));
  const char* chosen = text.empty() ? "%s" : "%s!";
  messages.Notice(chosen, "taken as it is");
#elif ZEP_FORMAT_CASE == 1
  messages.Error("%s and %s", "one");  // too few
#elif ZEP_FORMAT_CASE == 2
  messages.Error("%d", "text");  // a text for a number
#elif ZEP_FORMAT_CASE == 3
  messages.Report("%d", std::uint64_t{1});  // 64 bits for an int
#elif ZEP_FORMAT_CASE == 4
  messages.Notice("plain", 1);  // an argument no conversion takes
#elif ZEP_FORMAT_CASE == 5
  messages.Message(0, "%s", 7);  // a number for a text
#elif ZEP_FORMAT_CASE == 6
  messages.Trace(0, "%ld", 1);  // an int for a long
#endif
}
