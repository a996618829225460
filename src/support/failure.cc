/*
 * Turns a Node-API status number into its name by using the number as an index into a table, so an
 * entry's position is its meaning.
 */
#include "support/failure.h"

namespace ormsight {

const char* statusCode(int status) {
  static const char* const kCodes[] = {
      "Ok",
      "InvalidArg",
      "ObjectExpected",
      "StringExpected",
      "NameExpected",
      "FunctionExpected",
      "NumberExpected",
      "BooleanExpected",
      "ArrayExpected",
      "GenericFailure",
      "PendingException",
      "Cancelled",
      "EscapeCalledTwice",
      "HandleScopeMismatch",
      "CallbackScopeMismatch",
      "QueueFull",
      "Closing",
      "BigintExpected",
      "DateExpected",
      "ArrayBufferExpected",
      "DetachableArraybufferExpected",
      "WouldDeadlock",
      "NoExternalBuffersAllowed",
  };
  // Derived from the table, so it follows the list: 22 is the last number with a name, and -1 or
  // 23 gives "Unknown".
  constexpr int kCount = static_cast<int>(sizeof(kCodes) / sizeof(kCodes[0]));
  return status >= 0 && status < kCount ? kCodes[status] : "Unknown";
}

}  // namespace ormsight
