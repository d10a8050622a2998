#pragma once

#include <algorithm>
#include <string>
#include <vector>

namespace corvane {

// Replaces the entry with the same id in place, or appends the entry when the id is new.
template <typename Entry>
std::vector<Entry> upsertById(std::vector<Entry> entries, const Entry& entry) {
    const auto same = std::find_if(entries.begin(), entries.end(),
                                   [&](const Entry& e) { return e.id == entry.id; });
    if (same == entries.end()) {
        entries.push_back(entry);
    } else {
        *same = entry;
    }
    return entries;
}

// The entries without the one(s) with `id`; unchanged when no entry has it.
template <typename Entry>
std::vector<Entry> removeById(std::vector<Entry> entries, const std::string& id) {
    std::erase_if(entries, [&](const Entry& e) { return e.id == id; });
    return entries;
}

}  // namespace corvane
