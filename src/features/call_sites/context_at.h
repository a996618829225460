// What an editor position stands in (nativeOrmContextAt): a lookup path in an ORM call's
// arguments, a member after a dot on a typed receiver, or a relation field's target string.
// Works on text that does not parse; see context_at.cc for how.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/native_state.h"
#include "features/call_sites/call_site_types.h"

namespace ormsight::call_sites {

struct OrmContext {
  enum Kind { Lookup, Member, RelationTarget } kind = Lookup;
  OrmType receiver;               // Lookup and Member
  std::string method;             // Lookup: the ORM method whose call holds the path
  std::string_view lookupMethod;  // Lookup
  std::string_view form;          // Lookup: keyword, string, Q, F or Prefetch
  uint32_t pathBegin = 0;         // the whole path, name or text around the cursor (bytes)
  uint32_t pathEnd = 0;
  uint32_t cursor = 0;            // the part before the cursor is [pathBegin, cursor)
};

// The byte offset of (line 1-based, column in characters), nothing past the end of the text;
// a column past the end of its line stands at the line's end.
std::optional<uint32_t> offsetOf(std::string_view text, uint32_t line, uint32_t column);

class ManagerTable;

// A query in two steps, so that nothing is parsed while the state's lock is held: first, with
// no lock, the text before the cursor is read and every receiver the answer may depend on is
// parsed (prepareContext); then, under the lock, they are typed and the answer made
// (resolveContext). `text` must outlive the prepared context.
struct PreparedContext;
class PreparedContextPtr {
 public:
  PreparedContextPtr();  // holds nothing: no context to find
  explicit PreparedContextPtr(std::unique_ptr<PreparedContext> p);
  PreparedContextPtr(PreparedContextPtr&&) noexcept;
  PreparedContextPtr& operator=(PreparedContextPtr&&) noexcept;
  ~PreparedContextPtr();
  PreparedContext* get() const { return p_.get(); }

 private:
  std::unique_ptr<PreparedContext> p_;
};

PreparedContextPtr prepareContext(std::string_view text, uint32_t cursor);
std::optional<OrmContext> resolveContext(const engine::NativeState& state, std::string_view filePath,
                                         const PreparedContextPtr& prepared, const ManagerTable* managers);

// Both steps at once, for callers without a lock to respect (tests, benchmarks): the context
// at byte offset `cursor` of `text` (the buffer of `filePath`), or nothing.
std::optional<OrmContext> findOrmContext(const engine::NativeState& state, std::string_view filePath,
                                         std::string_view text, uint32_t cursor,
                                         const ManagerTable* managers = nullptr);

// Its JSON form, positions in `text`'s lines.
std::string ormContextJson(const OrmContext& context, std::string_view text);

}  // namespace ormsight::call_sites
