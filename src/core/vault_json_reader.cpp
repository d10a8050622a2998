/*
 * Decodes vault JSON text by driving the nlohmann SAX parser with VaultSax. VaultSax follows its
 * position with a Place state machine and a skip depth. It records the top-level flags and, for
 * each entry, one Slot per known key. readVaultJson then applies the checks in a fixed order:
 * object, version, accounts array, each account, then logins. That order decides which error a
 * faulty text raises first. A repeated top-level member replaces the earlier one, and a repeated
 * entry key keeps the last value.
 */
#include "core/vault_json_reader.h"

#include <array>
#include <limits>
#include <optional>
#include <vector>

#include "core/error.h"
#include "core/json.h"

namespace corvane {
namespace {

// What one member of an entry held, as far as the checks of the vault values care.
struct Slot {
    // absent means the key never appeared. integer means a whole number that fits in int64. other
    // covers booleans, floats, unsigned values above the int64 range, objects, arrays and binary
    // values.
    enum Kind { absent, null, text, integer, other };
    Kind kind = absent;
    std::string textValue;
    // Meaningful only when kind is integer.
    std::int64_t integerValue = 0;
};

// The position of each key is its slot index. readVaultJson reads slot[0] to slot[6] by these
// positions, so reordering the keys means changing both places.
constexpr std::array<const char*, 7> kAccountKeys = {"id",        "issuer", "label", "secret",
                                                     "algorithm", "digits", "period"};
constexpr std::array<const char*, 6> kLoginKeys = {"id",       "title", "username",
                                                   "password", "url",   "note"};

// One element of the "accounts" or "logins" array.
template <std::size_t N>
struct Entry {
    // Stays false for an element that is a scalar or an array, which readVaultJson then rejects
    // with throwNotObject.
    bool isObject = false;
    std::array<Slot, N> slots;
};

using AccountEntry = Entry<kAccountKeys.size()>;
using LoginEntry = Entry<kLoginKeys.size()>;

// A linear search over a handful of keys. It returns -1 for an unknown key, and store then drops
// that key's value.
template <std::size_t N>
int indexOf(const std::array<const char*, N>& keys, const std::string& key) {
    for (std::size_t i = 0; i < N; ++i) {
        if (key == keys[i]) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// SAX handler that records the top-level members and the entries' slots. Unknown members and
// values of unexpected shape are skipped over, keeping only the fact that they were there.
class VaultSax {
  public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    // Set only when the top-level value opens as an object; a top-level scalar or array leaves it
    // false.
    bool topIsObject = false;
    // A string or binary "v" is stored as a null Json, which still fails the is_number check just
    // as the string would.
    std::optional<Json> version;     // a scalar copy of "v", when present
    bool versionIsCompound = false;  // "v" held an object or array
    bool accountsIsArray = false;    // the last "accounts" member was an array
    // Tracked apart from accountsIsArray so that a missing "accounts" and a non-array one both end
    // in "Invalid vault contents".
    bool accountsPresent = false;
    bool loginsIsArray = false;  // the last "logins" member was an array
    std::vector<AccountEntry> accounts;
    std::vector<LoginEntry> logins;

    // A null entry member becomes a null slot, which optionalText treats like an absent key.
    bool null() { return scalar(Json(nullptr), Slot{Slot::null, {}, 0}); }
    bool boolean(bool value) { return scalar(Json(value), Slot{Slot::other, {}, 0}); }
    bool number_integer(number_integer_t value) {
        return scalar(Json(value), Slot{Slot::integer, {}, value});
    }
    bool number_unsigned(number_unsigned_t value) {
        // Unsigned values up to the int64 maximum count as integers. Larger ones become other, so
        // digits or period holding them fail as not an integer.
        if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return scalar(Json(value), Slot{Slot::integer, {}, static_cast<std::int64_t>(value)});
        }
        return scalar(Json(value), Slot{Slot::other, {}, 0});
    }
    // Every float, even a whole one such as 6.0, becomes other and so fails requireWholeNumber.
    bool number_float(number_float_t value, const string_t&) {
        return scalar(Json(value), Slot{Slot::other, {}, 0});
    }
    bool string(string_t& value) {
        Slot slot{Slot::text, {}, 0};
        // The text is kept only for a member of an entry outside any skipped value, because no
        // other string is read later.
        if (skipDepth_ == 0 && place_ == Place::entryMember) {
            slot.textValue = std::move(value);
        }
        return scalar(Json(), std::move(slot));
    }
    bool binary(binary_t&) { return scalar(Json(), Slot{Slot::other, {}, 0}); }

    bool start_object(std::size_t) { return compound(true); }
    bool start_array(std::size_t) { return compound(false); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    // Keys inside a skipped value are ignored. In the top object a key chooses the member, and in
    // an entry it chooses the slot.
    bool key(string_t& name) {
        if (skipDepth_ > 0) {
            return true;
        }
        if (place_ == Place::topObject) {
            if (name == "v") {
                member_ = Member::version;
            } else if (name == "accounts") {
                member_ = Member::accounts;
            } else if (name == "logins") {
                member_ = Member::logins;
            } else {
                member_ = Member::other;
            }
            place_ = Place::topMember;
        } else if (place_ == Place::entryObject) {
            slotIndex_ = inAccounts_ ? indexOf(kAccountKeys, name) : indexOf(kLoginKeys, name);
            place_ = Place::entryMember;
        }
        return true;
    }

    // Returning false stops the parse, which makes sax_parse return false and readVaultJson throw
    // "Invalid JSON".
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
        return false;
    }

  private:
    // Where the parser stands in the vault's shape.
    enum class Place { top, topObject, topMember, list, entryObject, entryMember };
    // member_ remembers which top-level key the next value belongs to.
    enum class Member { version, accounts, logins, other };

    // Stores a scalar that arrived at the current place.
    bool scalar(const Json& value, Slot slot) {
        if (skipDepth_ > 0) {
            return true;
        }
        switch (place_) {
            // A top-level scalar means the text is not an object.
            case Place::top:
                topIsObject = false;
                break;
            case Place::topMember:
                // A scalar "accounts" or "logins" marks that list as present but not an array and
                // discards any entries from an earlier member of the same name.
                if (member_ == Member::version) {
                    version = value;
                    versionIsCompound = false;
                } else if (member_ == Member::accounts) {
                    accountsPresent = true;
                    accountsIsArray = false;
                    accounts.clear();
                } else if (member_ == Member::logins) {
                    loginsIsArray = false;
                    logins.clear();
                }
                // After a member's value the parser waits for the next top-level key.
                place_ = Place::topObject;
                break;
            case Place::list:
                // A non-object element: remembered so that the checks fail on it in order.
                if (inAccounts_) {
                    accounts.emplace_back();
                } else {
                    logins.emplace_back();
                }
                break;
            case Place::entryMember:
                // The value fills the slot chosen by the preceding key, and the parser returns to
                // wait for the next key of the entry.
                store(std::move(slot));
                place_ = Place::entryObject;
                break;
            case Place::topObject:
            case Place::entryObject:
                break;
        }
        return true;
    }

    bool compound(bool isObject) {
        if (skipDepth_ > 0) {
            ++skipDepth_;
            return true;
        }
        switch (place_) {
            // A top-level array is skipped whole, and topIsObject stays false.
            case Place::top:
                topIsObject = isObject;
                if (isObject) {
                    place_ = Place::topObject;
                } else {
                    skipDepth_ = 1;
                }
                return true;
            case Place::topMember:
                if (member_ == Member::accounts) {
                    accountsPresent = true;
                    accountsIsArray = !isObject;
                    accounts.clear();
                } else if (member_ == Member::logins) {
                    loginsIsArray = !isObject;
                    logins.clear();
                } else if (member_ == Member::version) {
                    version.reset();
                    versionIsCompound = true;
                }
                // Only an array under "accounts" or "logins" is entered as a list. An object
                // there, or any compound "v" or unknown member, is skipped whole.
                if (!isObject && (member_ == Member::accounts || member_ == Member::logins)) {
                    inAccounts_ = member_ == Member::accounts;
                    place_ = Place::list;
                } else {
                    place_ = Place::topObject;
                    skipDepth_ = 1;
                }
                return true;
            case Place::list:
                if (inAccounts_) {
                    // An element that is an array is recorded as a non-object entry and its
                    // contents are skipped.
                    accounts.emplace_back().isObject = isObject;
                } else {
                    logins.emplace_back().isObject = isObject;
                }
                if (isObject) {
                    place_ = Place::entryObject;
                } else {
                    skipDepth_ = 1;
                }
                return true;
            case Place::entryMember:
                // A nested value under an entry key is recorded as other, then skipped.
                store(Slot{Slot::other, {}, 0});
                place_ = Place::entryObject;
                skipDepth_ = 1;
                return true;
            case Place::topObject:
            case Place::entryObject:
                return true;
        }
        return true;
    }

    // The skip depth counts the compounds opened since skipping began. For an accounts element
    // [1,[2]], the depth goes 1, 2, 1, 0, and the place is still list when the outer array closes.
    bool close() {
        if (skipDepth_ > 0) {
            --skipDepth_;
            return true;
        }
        // Closing an entry returns to its list, closing a list returns to the top object, and
        // closing the top object ends the document.
        if (place_ == Place::entryObject) {
            place_ = Place::list;
        } else if (place_ == Place::list) {
            place_ = Place::topObject;
        } else if (place_ == Place::topObject) {
            place_ = Place::top;
        }
        return true;
    }

    void store(Slot slot) {
        // A member with an unknown key is dropped.
        if (slotIndex_ < 0) {
            return;
        }
        if (inAccounts_) {
            // The value goes into the entry most recently opened in the current list.
            accounts.back().slots[static_cast<std::size_t>(slotIndex_)] = std::move(slot);
        } else {
            logins.back().slots[static_cast<std::size_t>(slotIndex_)] = std::move(slot);
        }
    }

    Place place_ = Place::top;
    Member member_ = Member::other;
    bool inAccounts_ = false;
    // -1 while the current entry key is not one of the known keys.
    int slotIndex_ = -1;
    int skipDepth_ = 0;  // > 0 while inside a value whose contents do not matter
};

// The string is returned by reference so the caller can move it out of the slot. Any kind but text
// throws, including absent and null.
std::string& requireText(Slot& slot, const char* key) {
    if (slot.kind != Slot::text) {
        throwNotString(key);
    }
    return slot.textValue;
}

std::int64_t requireWholeNumber(const Slot& slot, const char* key) {
    if (slot.kind != Slot::integer) {
        throwNotInteger(key);
    }
    return slot.integerValue;
}

// An absent or null member gives an empty string; any other kind must be text.
std::string optionalText(Slot& slot, const char* key) {
    if (slot.kind == Slot::absent || slot.kind == Slot::null) {
        return {};
    }
    return std::move(requireText(slot, key));
}

}  // namespace

VaultContents readVaultJson(std::string_view text, const char* notObjectMessage) {
    VaultSax sax;
    // The whole text is parsed before anything is checked, so a syntax error anywhere wins over
    // every other error.
    if (!Json::sax_parse(text.begin(), text.end(), &sax)) {
        throw FormatError("Invalid JSON");
    }
    // The object check comes before the version check, and the version check before the accounts
    // check, which sets the order of errors.
    if (!sax.topIsObject) {
        if (notObjectMessage != nullptr) {
            throw FormatError(notObjectMessage);
        }
        throwNotObject("Vault");
    }
    if (!sax.version || !sax.version->is_number() || (*sax.version != 1 && *sax.version != 2)) {
        throw FormatError("Unsupported vault version");
    }
    if (!sax.accountsPresent || !sax.accountsIsArray) {
        throw FormatError("Invalid vault contents");
    }

    VaultContents contents;
    contents.accounts.reserve(sax.accounts.size());
    // Entries are checked in array order and fields in slot order, so the first bad field of the
    // first bad entry decides the error.
    for (AccountEntry& entry : sax.accounts) {
        if (!entry.isObject) {
            throwNotObject("Account");
        }
        auto& slot = entry.slots;
        AuthAccount account;
        // Only id is required for a login; its other fields fall back to empty text.
        account.id = std::move(requireText(slot[0], "id"));
        account.issuer = std::move(requireText(slot[1], "issuer"));
        account.label = std::move(requireText(slot[2], "label"));
        account.secret = std::move(requireText(slot[3], "secret"));
        account.algorithm = parseTotpAlgorithm(requireText(slot[4], "algorithm"));
        account.digits = requireWholeNumber(slot[5], "digits");
        account.period = requireWholeNumber(slot[6], "period");
        contents.accounts.push_back(std::move(account));
    }
    // A missing or non-array "logins" yields an empty list.
    if (sax.loginsIsArray) {
        contents.logins.reserve(sax.logins.size());
        for (LoginEntry& entry : sax.logins) {
            if (!entry.isObject) {
                throwNotObject("Login");
            }
            auto& slot = entry.slots;
            LoginItem login;
            login.id = std::move(requireText(slot[0], "id"));
            login.title = optionalText(slot[1], "title");
            login.username = optionalText(slot[2], "username");
            login.password = optionalText(slot[3], "password");
            login.url = optionalText(slot[4], "url");
            login.note = optionalText(slot[5], "note");
            contents.logins.push_back(std::move(login));
        }
    }
    return contents;
}

}  // namespace corvane
