// Workspace snapshot and file fingerprints.
#include <limits>

#include "addon/exports.h"
#include "discovery/fingerprint.h"
#include "discovery/source_snapshot.h"

namespace ormsight::addon::exports {
namespace {

// The length is fixed at creation, and callers then fill every slot by index from 0.
Result<napi_value> makeArray(napi_env env, size_t length) {
  napi_value array;
  napi_status status = napi_create_array_with_length(env, length, &array);
  if (status != napi_ok) return napiFailure(status, "Failed to create napi Array");
  return array;
}

// Property names created once per snapshot: setting properties by napi_value key avoids
// turning the same four C strings into JavaScript strings again for every entry.
struct EntryKeys {
  napi_value relativePath, size, mtimeNs, fingerprint;
};

// The handles belong to the handle scope of the current call, so the keys have to be made anew for
// each snapshot and must not be kept in a static.
Result<EntryKeys> entryKeys(napi_env env) {
  EntryKeys keys{};
  const std::pair<const char*, napi_value*> names[] = {
      {"relativePath", &keys.relativePath}, {"size", &keys.size}, {"mtimeNs", &keys.mtimeNs},
      {"fingerprint", &keys.fingerprint}};
  // Each pair points at a member of `keys`, so storing through `slot` fills the struct in place.
  // The first failed string ends the loop and the half-filled struct is dropped.
  for (const auto& [name, slot] : names) {
    auto key = makeString(env, name);
    if (!key) return key.failure();
    *slot = *key;
  }
  return keys;
}

// Fingerprints and decimal times are ASCII: Latin-1 creation skips UTF-8 decoding.
Result<napi_value> makeAsciiString(napi_env env, std::string_view text) {
  napi_value out;
  napi_status status = napi_create_string_latin1(env, text.data(), text.size(), &out);
  if (status != napi_ok) return napiFailure(status, "Failed to create napi string");
  return out;
}

// `value` is taken as a Result so that a make call can be nested in the argument list; its failure
// is passed on unchanged. `key` does the actual lookup, while `name` serves only the error
// message.
Outcome setProperty(napi_env env, napi_value object, napi_value key, const char* name, Result<napi_value> value) {
  if (!value) return value.failure();
  napi_status status = napi_set_property(env, object, key, *value);
  if (status != napi_ok) return napiFailure(status, std::string("Failed to set property with field `") + name + "`");
  return Unit{};
}

Result<napi_value> entryObject(napi_env env, const EntryKeys& keys, const SourceEntry& e) {
  napi_value object;
  napi_status status = napi_create_object(env, &object);
  if (status != napi_ok) return napiFailure(status, "Failed to create napi object");
  // Sizes past 32 bits are reported clamped; the fingerprint keeps the full size.
  const uint32_t size = e.size > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                                       : static_cast<uint32_t>(e.size);
  if (Outcome o = setProperty(env, object, keys.relativePath, "relativePath", makeString(env, e.relativePath)); !o) {
    return o.failure();
  }
  // With the clamp, a file of 5368709120 bytes is reported as 4294967295, whereas one of 4096
  // bytes is reported as it is.
  if (Outcome o = setProperty(env, object, keys.size, "size", makeUint32(env, size)); !o) return o.failure();
  // The time travels as decimal text because a JavaScript number holds whole numbers exactly only
  // up to 2^53, which in nanoseconds is about 104 days.
  if (Outcome o = setProperty(env, object, keys.mtimeNs, "mtimeNs", makeAsciiString(env, formatMtimeNs(e.mtimeNs))); !o) {
    return o.failure();
  }
  if (Outcome o = setProperty(env, object, keys.fingerprint, "fingerprint", makeAsciiString(env, e.fingerprint)); !o) {
    return o.failure();
  }
  return object;
}

// Builds the parts before the outer object. Any failure on the way abandons the values made so far
// to the garbage collector, so nothing needs undoing.
Result<napi_value> snapshotObject(napi_env env, const SourceSnapshot& snap) {
  auto keys = entryKeys(env);
  if (!keys) return keys.failure();
  auto entries = makeArray(env, snap.entries.size());
  if (!entries) return entries;
  for (size_t i = 0; i < snap.entries.size(); ++i) {
    auto entry = entryObject(env, *keys, snap.entries[i]);
    if (!entry) return entry;
    // Element indexes are 32-bit in Node-API, hence the cast from size_t.
    if (Outcome set = setElement(env, *entries, static_cast<uint32_t>(i), *entry); !set) return set.failure();
  }
  auto directories = makeArray(env, snap.directoryFingerprints.size());
  if (!directories) return directories;
  for (size_t i = 0; i < snap.directoryFingerprints.size(); ++i) {
    const auto& [dir, fingerprint] = snap.directoryFingerprints[i];
    // A directory becomes a two-element array, path first and fingerprint second, rather than an
    // object with named keys.
    auto pair = makeStringArray(env, {dir, fingerprint});
    if (!pair) return pair;
    if (Outcome set = setElement(env, *directories, static_cast<uint32_t>(i), *pair); !set) return set.failure();
  }
  auto object = ObjectBuilder::create(env);
  if (!object) return object.failure();
  // The setters can be chained without checks: the builder remembers the first failure and
  // finish() reports it.
  object->set("root", makeString(env, snap.root))
      .set("fingerprint", makeString(env, snap.fingerprint))
      .set("entries", entries)
      .set("directoryFingerprints", directories);
  return object->finish();
}

}  // namespace

Result<napi_value> fileFingerprint(napi_env env, const std::string& relativePath, uint32_t size,
                                   const std::string& mtimeNs) {
  // Parsing comes first, so malformed time text gives a returned Error object and no fingerprint
  // is computed.
  Result<__int128> parsed = parseMtimeNs(mtimeNs);
  if (!parsed) return makeReturnedError(env, parsed.failure());
  // The `ormsight::` qualifier is needed: an unqualified call would find this export itself, which
  // hides the outer function of the same name.
  return makeString(env, ormsight::fileFingerprint(relativePath, size, *parsed));
}

Result<napi_value> snapshotPythonSources(napi_env env, const std::string& root,
                                         const std::optional<std::vector<std::string>>& extraRoots) {
  // The snapshot is complete before any JavaScript value is made from it, and it runs on the
  // calling thread, which waits for it.
  const SourceSnapshot snap = takeSourceSnapshot(root, extraRoots ? *extraRoots : std::vector<std::string>{});
  return snapshotObject(env, snap);
}

}  // namespace ormsight::addon::exports
