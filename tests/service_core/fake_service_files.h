// An in-memory file system and registry for the preset and capture code.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "service_files.h"

namespace pelwark::testing {

// A single path's state in the fake file system; the bool flags make individual operations fail in
// the ways the service code must handle.
struct FakeEntry {
    enum class Kind { File, Directory, Link };
    FakeEntry() = default;
    explicit FakeEntry(Kind k, std::string b = {}) : kind(k), bytes(std::move(b)) {}
    Kind kind = Kind::File;
    std::string bytes;
    bool size_unreadable = false;
    bool cannot_open = false;
    bool remove_fails = false;
    bool rename_fails = false;  // as a file held open without delete sharing
    bool read_fails = false;  // reads of an open capture file report an error
    // A link is listed as a regular file only while this is true; every other operation treats a
    // link as not being a file.
    bool link_target_is_file = true;  // for Kind::Link in listings
    int64_t write_time = 0;           // seconds since 1970 UTC; negative: cannot be read
};

class FakeServiceFiles : public ServiceFiles {
public:
    std::map<std::wstring, FakeEntry> entries;  // full paths
    // When empty, ReadCaptureDirectorySetting reports failure and leaves its output untouched.
    std::optional<std::wstring> registry_value;
    // Only ListRegularFiles and CreateDirectories look at this set; entries can exist under paths
    // whose directory is absent from it.
    std::set<std::wstring> directories;  // directories that exist (for listing and creation)
    // When non-empty, listing walks these names instead of the map, which fixes the order and lets
    // tests include names that have no entry; those names are skipped.
    std::vector<std::wstring> listing_order;  // optional: names in enumeration order
    bool fail_replace = false;
    std::function<void(const std::wstring&)> after_open;    // runs after a capture file opened
    std::function<void(const std::wstring&)> before_rewind;  // runs before a reader rewinds

    // Overwrites any entry already at the path, resetting all failure flags to their defaults.
    void AddFile(const std::wstring& path, std::string bytes) {
        entries[path] = FakeEntry{FakeEntry::Kind::File, std::move(bytes)};
    }

    bool ReadCaptureDirectorySetting(std::wstring& value) override {
        if (!registry_value) return false;
        value = *registry_value;
        return true;
    }

    // The size is zeroed first so callers see 0 on every result except RegularFile; directories
    // and links count as Missing.
    CaptureEntryKind InspectCaptureEntry(const std::wstring& path, uint64_t& size) override {
        size = 0;
        const auto found = entries.find(path);
        if (found == entries.end() || found->second.kind != FakeEntry::Kind::File) {
            return CaptureEntryKind::Missing;
        }
        if (found->second.size_unreadable) return CaptureEntryKind::SizeUnreadable;
        size = found->second.bytes.size();
        return CaptureEntryKind::RegularFile;
    }

    // The checks run in the order missing, cannot_open, size_unreadable. Only a successful open
    // sets the reader, increments open_count and runs after_open. The hook runs once the reader
    // exists, so it can change the entry before the first read.
    CaptureOpenResult OpenCaptureFile(const std::wstring& path,
                                      std::unique_ptr<CaptureFileReader>& file) override {
        const auto found = entries.find(path);
        if (found == entries.end() || found->second.kind != FakeEntry::Kind::File) {
            return CaptureOpenResult::Missing;
        }
        if (found->second.cannot_open) return CaptureOpenResult::CannotOpen;
        if (found->second.size_unreadable) return CaptureOpenResult::SizeUnreadable;
        // The reader's Size is fixed here, while Read looks the bytes up again on each call, so
        // later edits to the entry change what is read but not Size().
        file = std::make_unique<Reader>(this, path, found->second.bytes.size());
        ++open_count;
        if (after_open) after_open(path);
        return CaptureOpenResult::Opened;
    }

    // Works for any entry kind; a negative stored time counts as unreadable and leaves 0 in the
    // output.
    bool ReadLastWriteTime(const std::wstring& path, int64_t& unix_seconds) override {
        unix_seconds = 0;
        const auto found = entries.find(path);
        if (found == entries.end() || found->second.write_time < 0) return false;
        unix_seconds = found->second.write_time;
        return true;
    }

    FileResult RemoveEntry(const std::wstring& path) override {
        const auto found = entries.find(path);
        if (found == entries.end()) return FileResult::NotFound;
        // Directories can never be removed; files and links can unless remove_fails is set.
        if (found->second.remove_fails || found->second.kind == FakeEntry::Kind::Directory) {
            return FileResult::Failed;
        }
        entries.erase(found);
        return FileResult::Ok;
    }

    FileResult RenameFile(const std::wstring& from, const std::wstring& to) override {
        const auto found = entries.find(from);
        if (found == entries.end()) return FileResult::NotFound;
        const auto target = entries.find(to);
        if (found->second.rename_fails || found->second.kind == FakeEntry::Kind::Directory ||
            (target != entries.end() && target->second.kind == FakeEntry::Kind::Directory)) {
            return FileResult::Failed;
        }
        // The entry is copied before erasing because the iterator is invalid after erase. Failure
        // flags travel with the entry to its new path, and an existing file at the target is
        // replaced.
        FakeEntry moved = found->second;
        entries.erase(found);
        entries[to] = std::move(moved);
        return FileResult::Ok;
    }

    bool ListRegularFiles(const std::wstring& dir, std::vector<std::wstring>& names) override {
        names.clear();
        // An unknown directory fails with an empty name list, even if entries exist under its
        // prefix.
        if (directories.count(dir) == 0) return false;
        const std::wstring prefix = dir + L"\\";
        std::vector<std::wstring> candidates = listing_order;
        // Without a given order, the names come from the map's sorted order of full paths.
        if (candidates.empty()) {
            for (const auto& [path, entry] : entries) {
                if (path.compare(0, prefix.size(), prefix) == 0) candidates.push_back(path.substr(prefix.size()));
            }
        }
        for (const std::wstring& name : candidates) {
            const auto found = entries.find(prefix + name);
            if (found == entries.end()) continue;
            const FakeEntry& entry = found->second;
            // Directories and links to non-files are left out of the result.
            if (entry.kind == FakeEntry::Kind::File ||
                (entry.kind == FakeEntry::Kind::Link && entry.link_target_is_file)) {
                names.push_back(name);
            }
        }
        return true;
    }

    FileResult ReadSmallFile(const std::wstring& path, size_t max_bytes, std::string& bytes) override {
        const auto found = entries.find(path);
        if (found == entries.end()) return FileResult::NotFound;
        // A file of exactly max_bytes is read; one byte more fails.
        if (found->second.kind != FakeEntry::Kind::File || found->second.cannot_open ||
            found->second.bytes.size() > max_bytes) {
            return FileResult::Failed;
        }
        bytes = found->second.bytes;
        return FileResult::Ok;
    }

    // Every call is recorded in created, repeats included, and it never fails.
    bool CreateDirectories(const std::wstring& dir) override {
        created.push_back(dir);
        directories.insert(dir);
        return true;
    }

    bool ReplaceFileContents(const std::wstring& path, std::string_view bytes) override {
        if (fail_replace) return false;
        // Goes through AddFile, so a replaced file loses any failure flags it had.
        AddFile(path, std::string(bytes));
        return true;
    }

    std::vector<std::wstring> created;
    // Counts only successful opens.
    int open_count = 0;
    int read_count = 0;  // reads of open capture files

private:
    // Keeps a raw pointer to its owner, so the FakeServiceFiles must outlive every reader it hands
    // out.
    class Reader : public CaptureFileReader {
    public:
        Reader(FakeServiceFiles* owner, std::wstring path, uint64_t size)
            : owner_(owner), path_(std::move(path)), size_(size) {}
        uint64_t Size() const override { return size_; }
        bool Rewind() override {
            // The hook runs before the position resets, so a test can change the bytes that the
            // next read will return.
            if (owner_->before_rewind) owner_->before_rewind(path_);
            position_ = 0;
            return true;
        }
        long long Read(char* buffer, size_t capacity) override {
            // Counted before the lookup, so reads that fail or hit the end are counted too.
            ++owner_->read_count;
            const auto found = owner_->entries.find(path_);
            // An entry that was removed or renamed after opening makes reads fail with -1.
            if (found == owner_->entries.end() || found->second.read_fails) return -1;
            const std::string& bytes = found->second.bytes;
            if (position_ >= bytes.size()) return 0;
            // For example, 10 bytes read with capacity 4 return 4, 4, 2 and then 0.
            const size_t count = std::min(capacity, bytes.size() - position_);
            std::copy(bytes.begin() + static_cast<long>(position_),
                      bytes.begin() + static_cast<long>(position_ + count), buffer);
            position_ += count;
            return static_cast<long long>(count);
        }

    private:
        FakeServiceFiles* owner_;
        std::wstring path_;
        uint64_t size_;
        size_t position_ = 0;
    };
};

}  // namespace pelwark::testing
