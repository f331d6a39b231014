/*
 * Adds the service's render effect class id to an endpoint's composite mode-effect chain under
 * FxProperties, or removes it again, and keeps records per endpoint so that unbinding undoes what
 * binding did. ApplyEndpointBinding parses the endpoint id, opens the key, reads the chain and
 * whether it can be rewritten without loss, then hands over to Bind or Unbind. Bind may move a
 * movable legacy mode effect into the chain, saving a record of it first, and records the
 * default-mode lists it adds. Unbind reverses those steps and drops the records only once
 * everything is back. Every chain change is checked by reading the chain back.
 * GetEndpointBindingStatus only reads.
 */
#include "endpoint_binding.h"

#include <new>

#include "endpoint_binding_ids.h"
#include "endpoint_binding_records.h"
#include "endpoint_binding_values.h"
#include "win32_error.h"
#include "wide_text_lists.h"

namespace pelwark {
namespace {

const char kInvalidId[] = "endpoint id is not a render endpoint identifier";
const char kOpenFailed[] =
    "the endpoint FxProperties key could not be opened for writing (run the control service "
    "elevated)";
const char kChainNotRead[] = "the endpoint mode-effect chain could not be read";
const char kChainNotRewritable[] =
    "the endpoint mode-effect chain holds data that rewriting it would lose, so nothing was changed";
const char kChainNotWritten[] = "the endpoint mode-effect chain could not be written";
const char kChainNotReadBack[] = "the endpoint mode-effect chain could not be read back";
const char kChainNotKept[] = "the endpoint mode-effect chain did not keep the change";
const char kRecordNotSaved[] =
    "the binding record could not be saved, so the legacy mode effect was left in place and "
    "nothing was changed";
const char kAlreadyBound[] = "endpoint was already bound";
const char kAlreadyBoundRefreshed[] = "endpoint was already bound; refreshed the mode list";
const char kBound[] = "endpoint bound";
const char kBoundModeList[] = "endpoint bound and a default-mode list was added";
const char kBoundMoved[] =
    "endpoint bound; its existing mode effect was moved into the composite chain because the "
    "legacy slot suppresses it";
const char kNotBound[] = "endpoint was not bound";
const char kUnbound[] = "endpoint unbound";
const char kUnboundRestored[] = "endpoint unbound and its original mode effect restored";
const char kRestoreFailed[] =
    "endpoint unbound, but its original mode effect could not be written back to the legacy slot; "
    "the binding record was kept so that unbinding again retries it";
const char kRestoreSlotTaken[] =
    "endpoint unbound, but the legacy slot holds a value written since the bind, which was left in "
    "place; the original mode effect was not restored and its record was kept so that unbinding "
    "again restores it once the slot is empty";
const char kOutOfMemory[] = "out of memory";

// Why a legacy mode effect stays in its slot, appended to a successful bind's message.
const char kLegacyNotMovable[] =
    "the legacy mode effect was left in place because it is not a single class id in a string "
    "value, and it may keep the composite chain from being used";
const char kLegacyOtherRecorded[] =
    "the legacy mode effect was left in place because an earlier displaced effect is still "
    "recorded for this endpoint, and it may keep the composite chain from being used";
const char kLegacyNotRemoved[] =
    "the legacy mode effect could not be removed from its slot, and it may keep the composite "
    "chain from being used";

// A null note gives the message alone; otherwise the result is "message; note".
std::string WithNote(const char* message, const char* note) {
    std::string text = message;
    if (note != nullptr) {
        text += "; ";
        text += note;
    }
    return text;
}

// Rewriting a chain whose data goes on after its first empty string would drop that data.
const HRESULT kChainLosesData = HresultFromWin32(ERROR_INVALID_DATA);

// Drops a migration record this bind wrote, and the subkey when nothing else is recorded in it.
void ForgetMigration(std::string_view guid, RegistryAccess& registry) {
    DeleteMigratedLegacyModeEffect(guid, registry);
    // The binding records are dropped as a whole only when no added mode-list record still needs
    // them.
    if (ReadAddedModeListRecord(guid, registry) == 0) DeleteBindingRecords(guid, registry);
}

// The record of a moved legacy effect is written and read back before anything of the endpoint
// changes: the legacy value is only deleted once the record that restores it is known to be kept.
HRESULT RecordMigration(std::string_view guid, const std::string& legacy, bool was_in_chain,
                        RegistryAccess& registry) {
    // The check compares both the stored class id and the flag. If either differs, or the write
    // fails, any partial record is removed; a write that reported success but did not keep its
    // data becomes E_FAIL.
    HRESULT hr = WriteMigratedLegacyModeEffect(guid, legacy, was_in_chain, registry);
    if (SUCCEEDED(hr)) {
        std::string stored;
        const bool kept = ReadMigratedLegacyModeEffect(guid, stored, registry) && stored == legacy &&
                          ReadMigratedLegacyWasInChain(guid, registry) == was_in_chain;
        if (kept) return S_OK;
        hr = E_FAIL;
    }
    ForgetMigration(guid, registry);
    return hr;
}

// old_chain and chain_intact come from ApplyEndpointBinding's read. The key stays open for the
// chain and mode-list writes and is closed only when the bind succeeds.
HRESULT Bind(RegistryKey& key, const std::string& guid, const WideTextList& old_chain,
             bool chain_intact, std::string& message) {
    RegistryAccess& registry = key.registry();
    const std::string clsid = RenderApoClsidString();
    const std::wstring wide_clsid = AsciiToWide(clsid);

    std::string legacy;
    bool movable = false;
    // A legacy value that is already this service's class id is left alone, exactly as if the slot
    // were empty.
    const bool other_legacy = ReadLegacyModeEffect(key, legacy, &movable) && legacy != clsid;
    const std::wstring wide_legacy = AsciiToWide(legacy);
    const char* note = nullptr;
    bool migrate = false;
    bool record_migration = false;
    // A movable legacy effect is migrated if no record exists, in which case a new record is
    // written, or if the existing record names the same class id. A record naming a different
    // class id blocks the move, because it is the only copy of that earlier effect.
    if (other_legacy && !movable) {
        note = kLegacyNotMovable;
    } else if (other_legacy) {
        std::string recorded;
        if (!ReadMigratedLegacyModeEffect(guid, recorded, registry)) {
            record_migration = true;
            migrate = true;
        } else if (recorded == legacy) {
            migrate = true;  // moved before and put back by someone else: the record still holds
        } else {
            note = kLegacyOtherRecorded;
        }
    }

    WideTextList new_chain = old_chain;
    // For example, an empty chain with legacy effect X gives [X, own class id]; if both are
    // already listed, nothing is added.
    if (migrate) new_chain = AddToListIfMissing(new_chain, wide_legacy);
    new_chain = AddToListIfMissing(new_chain, wide_clsid);
    // A chain with data past its first empty string is refused only when it would actually be
    // rewritten.
    if (new_chain != old_chain && !chain_intact) {
        message = kChainNotRewritable;
        return kChainLosesData;
    }
    if (record_migration) {
        // The flag records whether the legacy effect was already in the chain before the bind, so
        // that Unbind removes it from the chain only if the bind added it.
        const HRESULT hr =
            RecordMigration(guid, legacy, ListContainsNoCase(old_chain, wide_legacy), registry);
        if (FAILED(hr)) {
            message = kRecordNotSaved;
            return hr;
        }
    }
    const unsigned previously_added = ReadAddedModeListRecord(guid, registry);

    // When the effect is already bound and nothing is migrated, only missing default-mode lists
    // are added. The mode-list record is the bitwise OR of the old and new bits, so nothing
    // recorded earlier is lost.
    if (new_chain == old_chain && !migrate) {
        const unsigned written = EnsureDefaultModeList(key, previously_added);
        if (written == 0) {
            message = WithNote(kAlreadyBound, note);
            return S_OK;
        }
        WriteAddedModeListRecord(guid, previously_added | written, registry);
        message = WithNote(kAlreadyBoundRefreshed, note);
        return S_OK;
    }

    // If both ids are already in the chain, migrate alone reaches this point, and the chain write
    // is skipped.
    if (new_chain != old_chain) {
        const HRESULT hr = WriteCompositeModeEffectChain(key, new_chain);
        if (FAILED(hr)) {
            // A record written by this bind is removed again, because the legacy slot was not
            // touched.
            if (record_migration) ForgetMigration(guid, registry);
            message = kChainNotWritten;
            return hr;
        }
    }

    // Recorded at once, so that an unbind after a later failure still removes what was written.
    const unsigned added = EnsureDefaultModeList(key, previously_added);
    // The record keeps the bits from earlier binds as well as this one's.
    if (added != 0) WriteAddedModeListRecord(guid, previously_added | added, registry);

    WideTextList read_back;
    bool present = false;
    HRESULT hr = ReadCompositeModeEffectChain(key, read_back, present);
    if (FAILED(hr)) {
        message = kChainNotReadBack;
        return hr;
    }
    // Without the class id in the chain read back, the bind did not take effect.
    if (!ListContainsNoCase(read_back, wide_clsid)) {
        message = kChainNotKept;
        return E_FAIL;
    }

    bool moved = false;
    if (migrate) {
        // The legacy value is deleted only if the chain read back really contains it, so the
        // effect stays in at least one place.
        moved = ListContainsNoCase(read_back, wide_legacy) && SUCCEEDED(DeleteLegacyModeEffect(key));
        if (!moved) note = kLegacyNotRemoved;
    }
    key.Close();
    // A moved legacy effect takes precedence in the message, then an added mode list, then the
    // plain bind.
    message = WithNote(moved ? kBoundMoved : added != 0 ? kBoundModeList : kBound, note);
    return S_OK;
}

HRESULT Unbind(RegistryKey& key, const std::string& guid, const WideTextList& old_chain,
               bool chain_intact, std::string& message) {
    RegistryAccess& registry = key.registry();
    const std::wstring wide_clsid = AsciiToWide(RenderApoClsidString());

    std::string migrated;
    const bool restore = ReadMigratedLegacyModeEffect(guid, migrated, registry);
    // Without a migration record, keep_in_chain is false and nothing is restored.
    const bool keep_in_chain = restore && ReadMigratedLegacyWasInChain(guid, registry);

    WideTextList new_chain = RemoveFromListNoCase(old_chain, wide_clsid);
    // The migrated effect leaves the chain only if the bind put it there; one that was listed
    // before the bind stays.
    if (restore && !keep_in_chain) new_chain = RemoveFromListNoCase(new_chain, AsciiToWide(migrated));
    // The chain can be unchanged while a record still exists, for example after an earlier restore
    // failed, and then the code goes on to retry the restore.
    if (new_chain == old_chain && !restore) {
        message = kNotBound;
        return S_OK;
    }

    if (new_chain != old_chain) {
        if (!chain_intact) {
            message = kChainNotRewritable;
            return kChainLosesData;
        }
        const HRESULT hr = WriteCompositeModeEffectChain(key, new_chain);
        if (FAILED(hr)) {
            message = kChainNotWritten;
            return hr;
        }
    }
    const unsigned added = ReadAddedModeListRecord(guid, registry);
    // The mode lists are deleted using the record's bits, so only the lists this service added are
    // removed.
    if (added != 0) DeleteModeListValues(key, added);

    WideTextList read_back;
    bool present = false;
    HRESULT hr = ReadCompositeModeEffectChain(key, read_back, present);
    if (FAILED(hr)) {
        message = kChainNotReadBack;
        return hr;
    }
    // The class id must be gone from the chain read back, or the unbind did not take effect.
    if (ListContainsNoCase(read_back, wide_clsid)) {
        message = kChainNotKept;
        return E_FAIL;
    }

    if (restore) {
        // The record is the only copy of the displaced class id: it goes only once the id is back.
        // A value written into the slot since the bind belongs to someone else and stays.
        LegacySlot slot = LegacySlot::kTaken;
        hr = InspectLegacySlot(key, migrated, slot);
        // The effect is written back only into an empty slot. For kTaken, or a failed inspection,
        // the record stays so that a later unbind can try again.
        if (SUCCEEDED(hr) && slot == LegacySlot::kEmpty) hr = WriteLegacyModeEffect(key, migrated);
        if (FAILED(hr) || slot == LegacySlot::kTaken) {
            key.Close();
            // The mode lists are gone; only the migration record is still needed.
            if (added != 0) DeleteAddedModeListRecord(guid, registry);
            message = FAILED(hr) ? kRestoreFailed : kRestoreSlotTaken;
            // A taken slot returns the successful hr, so the call reports success even though the
            // effect was not restored; only the message says so.
            return hr;
        }
    }
    key.Close();
    // The records are deleted only after the chain, the mode lists and the legacy slot have all
    // been dealt with.
    DeleteBindingRecords(guid, registry);
    message = restore ? kUnboundRestored : kUnbound;
    return S_OK;
}

}  // namespace

// Any bad_alloc inside, whether from parsing, registry work, Bind or Unbind, ends here as
// E_OUTOFMEMORY with a matching message.
HRESULT ApplyEndpointBinding(std::string_view endpoint_id, bool attach, std::string& message,
                             RegistryAccess& registry) {
    try {
        message.clear();
        std::string guid;
        if (!ParseRenderEndpointId(endpoint_id, guid)) {
            message = kInvalidId;
            return E_INVALIDARG;
        }
        RegistryKey key(registry);
        HRESULT hr = OpenEndpointFxProperties(endpoint_id, KEY_QUERY_VALUE | KEY_SET_VALUE, key);
        if (FAILED(hr)) {
            // E_INVALIDARG from opening the key means the id itself was not accepted, so it gets
            // the invalid-id message instead of the elevation hint.
            message = hr == E_INVALIDARG ? kInvalidId : kOpenFailed;
            return hr;
        }
        WideTextList old_chain;
        bool present = false;
        bool intact = true;
        // intact tells whether the chain can be rewritten without dropping data that follows its
        // first empty string; Bind and Unbind refuse to rewrite a chain that is not intact.
        hr = ReadCompositeModeEffectChain(key, old_chain, present, &intact);
        if (FAILED(hr)) {
            message = kChainNotRead;
            return hr;
        }
        return attach ? Bind(key, guid, old_chain, intact, message)
                      : Unbind(key, guid, old_chain, intact, message);
    } catch (const std::bad_alloc&) {
        message = kOutOfMemory;
        return E_OUTOFMEMORY;
    }
}

HRESULT BindRenderEndpoint(std::string_view endpoint_id, std::string& message,
                           RegistryAccess& registry) {
    return ApplyEndpointBinding(endpoint_id, true, message, registry);
}

HRESULT UnbindRenderEndpoint(std::string_view endpoint_id, std::string& message,
                             RegistryAccess& registry) {
    return ApplyEndpointBinding(endpoint_id, false, message, registry);
}

// result is reset first, so every field that is not set below keeps its default.
HRESULT GetEndpointBindingStatus(std::string_view endpoint_id, EndpointBindResult& result,
                                 RegistryAccess& registry) {
    result = EndpointBindResult{};
    try {
        RegistryKey key(registry);
        HRESULT hr = OpenEndpointFxProperties(endpoint_id, KEY_QUERY_VALUE, key);
        if (FAILED(hr)) {
            result.error_code = hr;
            return hr;
        }
        // fx_key_present is set only after the key opened, so a failed open leaves it false and
        // puts the HRESULT in error_code.
        result.fx_key_present = true;
        WideTextList chain;
        bool present = false;
        hr = ReadCompositeModeEffectChain(key, chain, present);
        key.Close();
        result.error_code = hr;
        if (FAILED(hr)) return hr;
        // Each entry becomes ASCII, with any non-ASCII unit shown as '?'.
        for (const auto& entry : chain) result.chain.push_back(WideToAscii(entry));
        // The comparison ignores case, as Bind and Unbind do.
        result.bound = ListContainsNoCase(result.chain, RenderApoClsidString());
        return S_OK;
    } catch (const std::bad_alloc&) {
        result.chain.clear();
        result.error_code = E_OUTOFMEMORY;
        return E_OUTOFMEMORY;
    }
}

}  // namespace pelwark
