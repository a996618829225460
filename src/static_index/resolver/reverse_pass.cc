// The reverse pass: the entry each resolvable relation adds to the model it points at.

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "static_index/resolver/passes.h"
#include "support/task_pool.h"

namespace ormsight::resolver {

namespace {

// Only A to Z change; bytes of non-ASCII letters pass through as they are, whatever the locale.
std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (char& ch : out) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return out;
}

// The reverse entry a forward entry produces, if any.
std::optional<FieldEntry> reverseEntry(const FieldEntry& f,
                                       const std::unordered_map<std::string_view, const ModelCandidate*>& byLabel) {
  // The dereference of relatedModelLabel further down relies on this check.
  if (!f.leadsToModel()) return std::nullopt;
  auto declaring = byLabel.find(f.modelLabel);
  if (declaring == byLabel.end()) return std::nullopt;
  std::string name;
  if (f.relatedName) {
    // Django's convention for "no reverse accessor": both "+" and "orders+" end here. The empty
    // test must come first, since back() needs at least one character.
    if (!f.relatedName->empty() && f.relatedName->back() == '+') return std::nullopt;
    name = *f.relatedName;
  } else {
    name = asciiLower(declaring->second->objectName);
    // Without a related name, a ForeignKey declared on Order gives "order_set" and a OneToOneField
    // gives "order".
    if (f.fieldKind != "OneToOneField") name += "_set";
  }
  FieldEntry r;
  // The labels swap ends: the entry belongs to the target and points back at the declaring model,
  // while its file and position stay those of the forward field.
  r.modelLabel = *f.relatedModelLabel;
  r.name = std::move(name);
  r.filePath = f.filePath;
  r.line = f.line;
  r.column = f.column;
  r.fieldKind = "reverse_" + f.fieldKind;
  r.isRelation = true;
  r.relationDirection = RelationDirection::Reverse;
  r.relatedModelLabel = f.modelLabel;
  r.declaredModelLabel = f.modelLabel;
  r.relatedName = f.relatedName;
  r.relatedQueryName = f.relatedQueryName;
  r.source = RecordSource::Static;
  return r;
}

}  // namespace

// Chunks of forward entries are turned into reverse entries on the task pool, then appended
// in chunk order.
void addReverseEntries(StaticIndex& index) {
  // Keys view the candidates' labels and values point at the candidates, so modelCandidates must
  // not change while this map is in use. When a label repeats, the last candidate wins.
  std::unordered_map<std::string_view, const ModelCandidate*> byLabel;
  byLabel.reserve(index.modelCandidates.size());
  for (const ModelCandidate& c : index.modelCandidates) byLabel.insert_or_assign(std::string_view(c.label), &c);

  constexpr size_t kChunk = 2048;
  const size_t forwardCount = index.fields.size();
  // Rounds up: 5000 forward entries give 3 chunks, the last covering 4096 to 4999; no entries give
  // no chunks.
  std::vector<std::vector<FieldEntry>> chunks((forwardCount + kChunk - 1) / kChunk);
  // Each task writes only its own slot of chunks and merely reads index.fields, so no lock is
  // needed. Appending has to wait until the loop is over, because growing index.fields would move
  // the entries being read.
  TaskPool::instance().parallelFor(chunks.size(), [&](size_t c) {
    const size_t end = std::min(forwardCount, (c + 1) * kChunk);
    for (size_t i = c * kChunk; i < end; ++i) {
      if (auto r = reverseEntry(index.fields[i], byLabel)) chunks[c].push_back(std::move(*r));
    }
  });
  size_t total = forwardCount;
  for (const auto& chunk : chunks) total += chunk.size();
  index.fields.reserve(total);
  for (auto& chunk : chunks) std::move(chunk.begin(), chunk.end(), std::back_inserter(index.fields));
}

}  // namespace ormsight::resolver
