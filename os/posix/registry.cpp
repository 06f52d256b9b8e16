/*
 * Keeps registry keys as folders in a store directory under the machine root, one folder per key
 * part, each holding a record with the key's id, full path and values. A RegistryKey handle keeps
 * its paths and the id it found when opened. Each call reloads the record and compares ids, so a
 * handle to a key that was deleted, or deleted and made again, gets ERROR_KEY_DELETED. Writes and
 * key creation or deletion take the store lock, so a read-modify-write never interleaves with
 * another writer. Change watches belong to a handle and are cancelled when it closes.
 */
#include "os/registry.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "os/machine.h"
#include "os/portable/registry_values.h"
#include "os/posix/registry_names.h"
#include "os/posix/registry_record.h"
#include "os/posix/registry_store.h"
#include "os/posix/registry_watch.h"

namespace os {

using reg::KeyRecord;
using reg::StoredValue;

namespace {

// Windows keeps values of any size; a bound keeps one runaway writer from filling the disk
// through a record that every later reader must load whole.
constexpr DWORD kMaxValueBytes = 64u << 20;

// notifyChange needs at least one of these bits and rejects any other bit except
// kNotifyThreadAgnostic.
constexpr DWORD kKnownNotifyFilters = REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_ATTRIBUTES |
                                      REG_NOTIFY_CHANGE_LAST_SET | REG_NOTIFY_CHANGE_SECURITY;
constexpr DWORD kNotifyThreadAgnostic = 0x10000000;

int rootIndex(RegRoot root) { return static_cast<int>(root); }

// The five roots are indexes 0 to 4; any other enum value is refused before a path is built from
// it.
bool validRoot(RegRoot root) { return rootIndex(root) >= 0 && rootIndex(root) < 5; }

// Joins with backslashes: {"Software", "Vendor"} gives "Software\Vendor"; an empty list gives an
// empty string.
std::u16string joinPath(const std::vector<std::u16string>& parts) {
  std::u16string joined;
  for (const std::u16string& part : parts) {
    if (!joined.empty()) joined += u'\\';
    joined += part;
  }
  return joined;
}

// "A\B\C" gives "C"; a path with no backslash is returned whole.
std::u16string lastPart(const std::u16string& path) {
  std::size_t slash = path.rfind(u'\\');
  return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

// keyDir is rootDir followed by "/" and each entry of folders in turn.
struct Location {
  std::string storeDir;
  std::string rootDir;
  std::string keyDir;
  std::vector<std::string> folders;  // one per part, below rootDir
  std::vector<std::u16string> parts;
};

// Only computes paths and touches no file; a key that does not exist still locates. Errors from
// splitting the key path are returned unchanged.
DWORD locate(RegRoot root, const std::wstring& subKey, Location& out) {
  if (!validRoot(root)) return ERROR_INVALID_HANDLE;
  DWORD result = reg::splitKeyPath(subKey, out.parts);
  if (result != ERROR_SUCCESS) return result;
  out.storeDir = reg::storeDirectory(machineRoot());
  out.rootDir = out.storeDir + "/" + reg::rootFolderName(rootIndex(root));
  out.keyDir = out.rootDir;
  for (const std::u16string& part : out.parts) {
    out.folders.push_back(reg::keyFolderName(part));
    out.keyDir += "/" + out.folders.back();
  }
  return ERROR_SUCCESS;
}

// A folder name is cut and hashed for very long names; the record's own path settles it.
bool recordIsKey(const KeyRecord& record, const std::u16string& wantedPath) {
  // Both paths are folded, so the comparison ignores case.
  return reg::fold(record.path) == reg::fold(wantedPath);
}

// Generic rights and MAXIMUM_ALLOWED as the registry maps them; the host grants every right a
// handle asks for, so MAXIMUM_ALLOWED is all of them.
DWORD effectiveAccess(DWORD asked) {
  // Each requested bit is kept and the matching key rights are added: GENERIC_READ (0x80000000)
  // gives 0x80000000 | KEY_READ.
  constexpr DWORD kGenericRead = 0x80000000, kGenericWrite = 0x40000000, kGenericExecute = 0x20000000,
                  kGenericAll = 0x10000000, kMaximumAllowed = 0x02000000;
  DWORD access = asked;
  if (asked & (kGenericRead | kGenericExecute)) access |= KEY_READ;
  if (asked & kGenericWrite) access |= KEY_WRITE;
  if (asked & (kGenericAll | kMaximumAllowed)) access |= KEY_ALL_ACCESS;
  return access;
}

// Orders by the folded name in UTF-16 code-unit order; std::sort is not stable, so entries with
// equal folded names come out in any order.
void sortByFoldedName(std::vector<std::pair<std::u16string, std::u16string>>& named) {
  std::sort(named.begin(), named.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
}

}  // namespace

// root, storeDir and keyDir are fixed when the handle opens; every call rereads the record at
// keyDir.
struct RegistryKey::Impl {
  RegRoot root = RegRoot::LocalMachine;
  DWORD access = 0;
  std::string storeDir;
  std::string keyDir;
  std::uint64_t id = 0;  // 0: the root itself, which always exists
  std::wstring path;

  // Guards watches: notifyChange and cancelWatches both change the vector.
  std::mutex watchLock;
  std::vector<std::uint64_t> watches;

  // As on Windows, a call needs the right for it in the handle's access mask.
  bool allows(DWORD right) const { return (access & right) == right; }

  // The key's current record, or ERROR_KEY_DELETED when the key this handle opened is gone
  // (even if a key of the same name was created since).
  DWORD load(KeyRecord& record, reg::RecordCopy* copy = nullptr) const {
    // A root's record may not exist yet; it then reads as an empty key and not as an error.
    DWORD result = reg::readRecord(keyDir, record, copy);
    if (id == 0) {
      if (result == ERROR_FILE_NOT_FOUND) {
        record = KeyRecord{};
        return ERROR_SUCCESS;
      }
      return result;
    }
    // A record with another id at the same folder is a newer key of the same name, so this
    // handle's key counts as deleted.
    if (result == ERROR_FILE_NOT_FOUND || (result == ERROR_SUCCESS && record.id != id))
      return ERROR_KEY_DELETED;
    return result;
  }

  // Read-modify-write of the record under the store lock: concurrent writers of other values
  // of the same key lose nothing.
  template <typename Change>
  DWORD modify(Change change) {
    // The lock stays held from the load to the write; an early return releases it.
    reg::StoreLock lock;
    DWORD result = lock.acquire(storeDir);
    if (result != ERROR_SUCCESS) return result;
    KeyRecord record;
    // load may switch this to the previous copy when the current one is damaged.
    reg::RecordCopy copy = reg::RecordCopy::current;
    result = load(record, &copy);
    if (result != ERROR_SUCCESS) return result;
    result = change(record);
    if (result != ERROR_SUCCESS) return result;
    // A root key gets its folder on its first write, since reading it never needs one.
    if (id == 0) {
      result = reg::makeDirectories(keyDir);
      if (result != ERROR_SUCCESS) return result;
    }
    reg::removeLeftovers(keyDir);
    // A damaged key.dat read through its previous copy is replaced, never kept as previous.
    result = reg::writeRecord(keyDir, record, copy == reg::RecordCopy::current);
    // The folder disappeared between load and write: the key was deleted meanwhile.
    return result == ERROR_FILE_NOT_FOUND ? ERROR_KEY_DELETED : result;
  }

  // Runs from close; every watch this handle started is cancelled, pending or not.
  void cancelWatches() {
    std::lock_guard<std::mutex> guard(watchLock);
    for (std::uint64_t watch : watches) reg::cancelWatch(watch);
    watches.clear();
  }
};

RegistryKey::RegistryKey() = default;

RegistryKey::RegistryKey(RegistryKey&& other) noexcept = default;

// Closing first cancels this handle's own watches before it takes the other's state.
RegistryKey& RegistryKey::operator=(RegistryKey&& other) noexcept {
  if (this != &other) {
    close();
    impl_ = std::move(other.impl_);
  }
  return *this;
}

RegistryKey::~RegistryKey() { close(); }

bool RegistryKey::isOpen() const { return impl_ != nullptr; }

void RegistryKey::close() {
  if (!impl_) return;
  impl_->cancelWatches();
  impl_.reset();
}

// A closed handle reports LocalMachine, the same as a default Impl.
RegRoot RegistryKey::root() const { return impl_ ? impl_->root : RegRoot::LocalMachine; }

const std::wstring& RegistryKey::path() const {
  static const std::wstring empty;
  return impl_ ? impl_->path : empty;
}

// Opening a root (empty subKey) reads nothing and keeps id 0. A sub-key must already exist and its
// record's path must match, since a folder name alone may be a hash.
DWORD RegistryKey::open(RegRoot root, const std::wstring& subKey, DWORD access,
                        RegistryKey& out) {
  Location where;
  DWORD result = locate(root, subKey, where);
  if (result != ERROR_SUCCESS) return result;
  auto impl = std::make_unique<Impl>();
  impl->root = root;
  impl->access = effectiveAccess(access);
  impl->storeDir = where.storeDir;
  impl->keyDir = where.keyDir;
  if (!where.parts.empty()) {
    KeyRecord record;
    result = reg::readRecord(where.keyDir, record);
    if (result != ERROR_SUCCESS) return result;
    if (!recordIsKey(record, joinPath(where.parts))) return ERROR_FILE_NOT_FOUND;
    impl->id = record.id;
    impl->path = reg::fromUtf16(record.path);
  }
  // out is replaced only on success, and its old watches are cancelled first.
  out.close();
  out.impl_ = std::move(impl);
  return ERROR_SUCCESS;
}

// Under the store lock, walks the parts from the root, reusing each key that exists and making
// each that does not; *created is true only when the last part was made.
DWORD RegistryKey::create(RegRoot root, const std::wstring& subKey, DWORD access,
                          RegistryKey& out, bool* created) {
  Location where;
  DWORD result = locate(root, subKey, where);
  if (result != ERROR_SUCCESS) return result;
  if (created) *created = false;

  reg::StoreLock lock;
  result = lock.acquire(where.storeDir);
  if (result != ERROR_SUCCESS) return result;
  result = reg::makeDirectories(where.rootDir);
  if (result != ERROR_SUCCESS) return result;

  std::string dir = where.rootDir;
  KeyRecord record;  // of the key reached so far; the root's has id 0 and an empty path
  for (std::size_t i = 0; i < where.parts.size(); ++i) {
    // The path is built from the stored record, so existing parts keep their stored case: a stored
    // "Software" and parts {"software", "X"} give "Software\X".
    const std::u16string wanted =
        record.path.empty() ? where.parts[i] : record.path + u'\\' + where.parts[i];
    const std::string child = dir + "/" + where.folders[i];
    KeyRecord existing;
    DWORD read = reg::readRecord(child, existing);
    if (read == ERROR_SUCCESS && recordIsKey(existing, wanted)) {
      record = std::move(existing);
      dir = child;
      continue;
    }
    // The folder exists but holds another key's record, as when two long names hash to one folder.
    if (read == ERROR_SUCCESS) return ERROR_CANTWRITE;  // another name behind the same hash
    // Any other read error stops the walk; parts already made stay made.
    if (read != ERROR_FILE_NOT_FOUND && read != ERROR_BADDB) return read;
    reg::removeLeftovers(dir);
    KeyRecord made;
    made.id = reg::newKeyId();
    made.path = wanted;
    if (read == ERROR_BADDB) {
      // Every copy of its record is damaged: its values are lost either way, but the key is
      // written anew in place, so its owner can rebuild it; the keys below it stay.
      reg::removeLeftovers(child);
      // The new record takes a fresh id, so handles opened on the damaged key see it as deleted.
      result = reg::rebuildRecord(child, made);
    } else if (reg::directoryExists(child)) {
      // A folder that lost its record (by hand; the store never leaves one): give it a new
      // one in place, keeping its sub-keys.
      result = reg::writeRecord(child, made);
    } else {
      // An absent folder is made together with its record.
      result = reg::createKeyFolder(dir, where.folders[i], made);
    }
    if (result != ERROR_SUCCESS) return result;
    // Only making the final part counts as created; making only the parents does not.
    if (created && i + 1 == where.parts.size()) *created = true;
    record = std::move(made);
    dir = child;
  }

  auto impl = std::make_unique<Impl>();
  impl->root = root;
  impl->access = effectiveAccess(access);
  impl->storeDir = where.storeDir;
  impl->keyDir = where.keyDir;
  impl->id = record.id;
  impl->path = reg::fromUtf16(record.path);
  out.close();
  out.impl_ = std::move(impl);
  return ERROR_SUCCESS;
}

// Under the store lock, removes a key's folder with everything below it; a root key is emptied
// instead.
DWORD RegistryKey::deleteTree(RegRoot root, const std::wstring& subKey) {
  Location where;
  DWORD result = locate(root, subKey, where);
  if (result != ERROR_SUCCESS) return result;
  reg::StoreLock lock;
  result = lock.acquire(where.storeDir);
  if (result != ERROR_SUCCESS) return result;

  if (where.parts.empty()) {
    // A root key stays; everything in it goes.
    std::vector<std::string> children;
    // A root with no folder has nothing to delete, which is success.
    if (reg::listKeyFolders(where.rootDir, children) != ERROR_SUCCESS) return ERROR_SUCCESS;
    reg::removeLeftovers(where.rootDir);
    for (const std::string& child : children) {
      result = reg::deleteKeyFolder(where.rootDir, child);
      if (result != ERROR_SUCCESS && result != ERROR_FILE_NOT_FOUND) return result;
    }
    // Removes the root's own record too, so its values are cleared as well.
    return reg::removeRecord(where.rootDir);
  }

  KeyRecord record;
  result = reg::readRecord(where.keyDir, record);
  if (result == ERROR_SUCCESS && !recordIsKey(record, joinPath(where.parts)))
    result = ERROR_FILE_NOT_FOUND;
  // A key whose every copy is damaged can still be deleted: its folder is the one its name
  // leads to.
  if (result == ERROR_BADDB) reg::noteRecovery(where.keyDir, "deleted with every copy damaged");
  else if (result != ERROR_SUCCESS) return result;
  // The parent folder: ".../root/a/b" gives ".../root/a".
  const std::string parentDir = where.keyDir.substr(0, where.keyDir.rfind('/'));
  reg::removeLeftovers(parentDir);
  return reg::deleteKeyFolder(parentDir, where.folders.back());
}

// With size null only the type is reported. With data null the needed size is written to *size. A
// buffer too small gets the needed size and ERROR_MORE_DATA: a 10-byte value and *size 4 give
// *size 10.
DWORD RegistryKey::queryValue(const std::wstring& name, DWORD* type, void* data,
                              DWORD* size) const {
  if (!impl_) return ERROR_INVALID_HANDLE;
  if (!impl_->allows(KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  if (data && !size) return ERROR_INVALID_PARAMETER;
  KeyRecord record;
  DWORD result = impl_->load(record);
  if (result != ERROR_SUCCESS) return result;
  const StoredValue* value = record.find(reg::fold(reg::toUtf16(name)));
  if (!value) return ERROR_FILE_NOT_FOUND;
  if (type) *type = value->type;
  // Fits a DWORD, as setValue caps values at kMaxValueBytes.
  const auto needed = static_cast<DWORD>(value->data.size());
  if (!size) return ERROR_SUCCESS;
  if (data && *size < needed) {
    *size = needed;
    return ERROR_MORE_DATA;
  }
  if (data && needed) std::memcpy(data, value->data.data(), needed);
  *size = needed;
  return ERROR_SUCCESS;
}

DWORD RegistryKey::setValue(const std::wstring& name, DWORD type, const void* data, DWORD size) {
  if (!impl_) return ERROR_INVALID_HANDLE;
  if (!impl_->allows(KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  // data may be null only for a zero size; sizes above 64 MiB are refused.
  if ((!data && size) || size > kMaxValueBytes) return ERROR_INVALID_PARAMETER;
  std::u16string units = reg::toUtf16(name);
  if (units.size() > reg::kMaxValueNameUnits) return ERROR_INVALID_PARAMETER;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  std::u16string folded = reg::fold(units);
  // The change runs on the record as freshly loaded under the store lock.
  return impl_->modify([&](KeyRecord& record) {
    StoredValue* value = record.find(folded);
    if (!value) {
      // The name keeps the case it was first written with.
      record.values.push_back(StoredValue{units, folded, type, {}});
      value = &record.values.back();
    }
    // An existing value keeps the case of its stored name but takes the new type and data.
    value->type = type;
    value->data.assign(bytes, bytes + size);
    return ERROR_SUCCESS;
  });
}

DWORD RegistryKey::deleteValue(const std::wstring& name) {
  if (!impl_) return ERROR_INVALID_HANDLE;
  if (!impl_->allows(KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  std::u16string folded = reg::fold(reg::toUtf16(name));
  // The lambda's ERROR_FILE_NOT_FOUND aborts modify, so nothing is written for a missing name.
  return impl_->modify([&](KeyRecord& record) -> DWORD {
    auto it = std::find_if(record.values.begin(), record.values.end(),
                           [&](const StoredValue& value) { return value.folded == folded; });
    if (it == record.values.end()) return ERROR_FILE_NOT_FOUND;
    record.values.erase(it);
    return ERROR_SUCCESS;
  });
}

DWORD RegistryKey::queryString(const std::wstring& name, std::wstring& out) const {
  if (!impl_) return ERROR_INVALID_HANDLE;
  if (!impl_->allows(KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  KeyRecord record;
  DWORD result = impl_->load(record);
  if (result != ERROR_SUCCESS) return result;
  const StoredValue* value = record.find(reg::fold(reg::toUtf16(name)));
  if (!value) return ERROR_FILE_NOT_FOUND;
  // Only REG_SZ and REG_EXPAND_SZ are read as strings; other types give ERROR_INVALID_DATA.
  if (value->type != REG_SZ && value->type != REG_EXPAND_SZ) return ERROR_INVALID_DATA;
  out = regStringFromBytes(value->data.data(), value->data.size());
  return ERROR_SUCCESS;
}

DWORD RegistryKey::queryMultiString(const std::wstring& name,
                                    std::vector<std::wstring>& out) const {
  if (!impl_) return ERROR_INVALID_HANDLE;
  if (!impl_->allows(KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  KeyRecord record;
  DWORD result = impl_->load(record);
  if (result != ERROR_SUCCESS) return result;
  const StoredValue* value = record.find(reg::fold(reg::toUtf16(name)));
  if (!value) return ERROR_FILE_NOT_FOUND;
  if (value->type != REG_MULTI_SZ) return ERROR_INVALID_DATA;
  out = detail::multiStringFromBytes(value->data.data(), value->data.size());
  return ERROR_SUCCESS;
}

DWORD RegistryKey::enumSubKeys(std::vector<std::wstring>& names) const {
  if (!impl_) return ERROR_INVALID_HANDLE;
  if (!impl_->allows(KEY_ENUMERATE_SUB_KEYS)) return ERROR_ACCESS_DENIED;
  // Loading self first makes a deleted key report ERROR_KEY_DELETED, not an empty list.
  KeyRecord self;
  DWORD result = impl_->load(self);
  if (result != ERROR_SUCCESS) return result;
  std::vector<std::string> folders;
  result = reg::listKeyFolders(impl_->keyDir, folders);
  // A missing folder is an empty root, but for a sub-key it means the key was deleted.
  if (result == ERROR_FILE_NOT_FOUND) result = impl_->id == 0 ? ERROR_SUCCESS : ERROR_KEY_DELETED;
  if (result != ERROR_SUCCESS) return result;
  std::vector<std::pair<std::u16string, std::u16string>> named;
  for (const std::string& folder : folders) {
    KeyRecord child;
    // A sub-key deleted meanwhile, or a damaged folder, is not listed.
    if (reg::readRecord(impl_->keyDir + "/" + folder, child) != ERROR_SUCCESS) continue;
    // The name comes from the child's record, as its folder name may be cut and hashed.
    std::u16string name = lastPart(child.path);
    named.emplace_back(reg::fold(name), name);
  }
  sortByFoldedName(named);
  names.clear();
  for (const auto& entry : named) names.push_back(reg::fromUtf16(entry.second));
  return ERROR_SUCCESS;
}

DWORD RegistryKey::enumValues(std::vector<RegValue>& values) const {
  if (!impl_) return ERROR_INVALID_HANDLE;
  if (!impl_->allows(KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  KeyRecord record;
  DWORD result = impl_->load(record);
  if (result != ERROR_SUCCESS) return result;
  // Sorted by folded name, so the order does not depend on the order the values were written in.
  std::sort(record.values.begin(), record.values.end(),
            [](const StoredValue& a, const StoredValue& b) { return a.folded < b.folded; });
  values.clear();
  // The data is moved out; record is discarded after the loop.
  for (StoredValue& value : record.values)
    values.push_back(RegValue{reg::fromUtf16(value.name), value.type, std::move(value.data)});
  return ERROR_SUCCESS;
}

DWORD RegistryKey::flush() {
  if (!impl_) return ERROR_INVALID_HANDLE;
  KeyRecord record;
  DWORD result = impl_->load(record);
  if (result != ERROR_SUCCESS) return result;
  // A root that was never written has no folder, so there is nothing to sync.
  if (impl_->id == 0 && !reg::directoryExists(impl_->keyDir)) return ERROR_SUCCESS;
  result = reg::syncKey(impl_->keyDir, impl_->storeDir);
  return result == ERROR_FILE_NOT_FOUND ? ERROR_KEY_DELETED : result;
}

DWORD RegistryKey::notifyChange(bool watchSubtree, DWORD filter, const Event& event) {
  if (!impl_) return ERROR_INVALID_HANDLE;
  if (!impl_->allows(KEY_NOTIFY)) return ERROR_ACCESS_DENIED;
  if (!event.valid() || (filter & kKnownNotifyFilters) == 0 ||
      (filter & ~(kKnownNotifyFilters | kNotifyThreadAgnostic)) != 0)
    return ERROR_INVALID_PARAMETER;
  KeyRecord record;
  DWORD result = impl_->load(record);
  if (result != ERROR_SUCCESS) return result;
  // A watch needs the key's folder, so a root key's folder is made here.
  if (impl_->id == 0) {
    result = reg::makeDirectories(impl_->keyDir);
    if (result != ERROR_SUCCESS) return result;
  }
  std::lock_guard<std::mutex> guard(impl_->watchLock);
  auto& watches = impl_->watches;
  // Drops watches that are no longer pending, so repeated calls do not grow the vector.
  watches.erase(std::remove_if(watches.begin(), watches.end(),
                               [](std::uint64_t watch) { return !reg::watchPending(watch); }),
                watches.end());
  std::uint64_t watch = 0;
  result = reg::startWatch(impl_->keyDir, impl_->id, watchSubtree, filter, event, watch);
  // Only a started watch is kept for cancelWatches.
  if (result == ERROR_SUCCESS) watches.push_back(watch);
  return result;
}

}  // namespace os
