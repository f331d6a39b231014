// The binder on this Wine prefix's registry: bind and unbind give an endpoint back byte for byte,
// whatever it held; the messages and HRESULTs; the status record; an independent reader's view.
#include "endpoint_binding.h"

#include <gtest/gtest.h>

#include "endpoint_fixture.h"
#include "wide_text_lists.h"
#include "wine_test_support.h"

namespace pelwark::test {
namespace {

const std::wstring kX = L"{11111111-2222-3333-4444-555555555555}";
const std::wstring kY = L"{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}";
// The same class id as kY in lowercase, for checking that the binder compares class ids without
// regard to letter case.
const std::wstring kYLower = L"{aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee}";
// The lowercase form of the render class id that the ids test pins.
const std::wstring kRenderLower = L"{631d9145-cacf-44d7-861b-5d82add8c84f}";
// The first entry of the default mode list, so a list holding only this entry exists but differs
// from the default list.
const std::wstring kOwnModes = L"{C18E2F7E-933D-4965-B7D1-1EEF228D2AF3}";
// The second entry of the default mode list, as the reg.exe query below shows.
const std::wstring kOwnOffloadModes = L"{4780004E-7133-41D8-8C74-660DADD2C0EE}";

const char kBound[] = "endpoint bound";
const char kBoundModeList[] = "endpoint bound and a default-mode list was added";
const char kBoundMoved[] =
    "endpoint bound; its existing mode effect was moved into the composite chain because the "
    "legacy slot suppresses it";
const char kAlreadyBound[] = "endpoint was already bound";
const char kUnbound[] = "endpoint unbound";
const char kUnboundRestored[] = "endpoint unbound and its original mode effect restored";
const char kNotBound[] = "endpoint was not bound";
// Added to the end of both the bind message and the "already bound" message when the legacy value
// cannot be moved.
const char kLegacyNotMovable[] =
    "; the legacy mode effect was left in place because it is not a single class id in a string "
    "value, and it may keep the composite chain from being used";

// The four bytes of the value in memory order, compared against the raw data of a REG_DWORD
// snapshot.
std::string DwordBytes(DWORD value) { return std::string(reinterpret_cast<const char*>(&value), 4); }

// The units are written exactly as given, terminators included, so that badly formed data can be
// stored.
struct InitialValue {
    const wchar_t* name;
    DWORD type;
    std::wstring units;
};

// kStays: the legacy slot is untouched. kMoved: its class id goes into the chain and the slot is
// emptied. kMovedWasInChain: the id was already in the chain, so it is not added again but is
// still removed from the slot and recorded.
enum class Legacy { kStays, kMoved, kMovedWasInChain };

struct RoundTripCase {
    const char* name;
    std::vector<InitialValue> initial;
    const char* bind_message;
    const char* note;  // why the legacy value stays, on bind and on a repeated bind
    std::vector<std::wstring> chain_after_bind;
    Legacy legacy;
    // A bit mask, so 3 means the binder wrote both lists and 0 means both lists already existed.
    unsigned lists_written;  // 1: processing modes, 2: offload processing modes
    const char* unbind_message;
};

// For example, "one mode list of its own" already has the processing-mode list, so only the
// offload list is written (2). "legacy effect already in the chain" keeps the lowercase entry and
// does not add kY a second time.
std::vector<RoundTripCase> RoundTripCases() {
    const InitialValue own_modes{kModes, REG_MULTI_SZ, MultiSz({kOwnModes})};
    const InitialValue own_offload{kOffloadModes, REG_MULTI_SZ, MultiSz({kOwnOffloadModes})};
    const InitialValue legacy_y{kLegacy, REG_SZ, kY + L'\0'};
    return {
        {"nothing", {}, kBoundModeList, nullptr, {kRenderClsid}, Legacy::kStays, 3, kUnbound},
        {"another effect and both mode lists",
         {{kChain, REG_MULTI_SZ, MultiSz({kX})}, own_modes, own_offload},
         kBound, nullptr, {kX, kRenderClsid}, Legacy::kStays, 0, kUnbound},
        {"one mode list of its own",
         {{kChain, REG_MULTI_SZ, MultiSz({kX})}, own_modes},
         kBoundModeList, nullptr, {kX, kRenderClsid}, Legacy::kStays, 2, kUnbound},
        {"legacy effect and a chain",
         {legacy_y, {kChain, REG_MULTI_SZ, MultiSz({kX})}, own_modes, own_offload},
         kBoundMoved, nullptr, {kX, kY, kRenderClsid}, Legacy::kMoved, 0, kUnboundRestored},
        {"legacy effect alone",
         {legacy_y},
         kBoundMoved, nullptr, {kY, kRenderClsid}, Legacy::kMoved, 3, kUnboundRestored},
        {"legacy effect already in the chain",
         {legacy_y, {kChain, REG_MULTI_SZ, MultiSz({kYLower})}, own_modes, own_offload},
         kBoundMoved, nullptr, {kYLower, kRenderClsid}, Legacy::kMovedWasInChain, 0, kUnboundRestored},
        {"non-ASCII chain entries",
         {{kChain, REG_MULTI_SZ, MultiSz({kX, L"{\xFCn\xEF-c\xF6" L"de}", L"\x4E2D\x6587"})}, own_modes,
          own_offload},
         kBound, nullptr, {kX, L"{\xFCn\xEF-c\xF6" L"de}", L"\x4E2D\x6587", kRenderClsid}, Legacy::kStays, 0,
         kUnbound},
        {"legacy effect as an expandable string",
         {{kLegacy, REG_EXPAND_SZ, kY + L'\0'}, own_modes, own_offload},
         kBound, kLegacyNotMovable, {kRenderClsid}, Legacy::kStays, 0, kUnbound},
        {"legacy effect with data after its text",
         {{kLegacy, REG_SZ, kY + std::wstring(L"\0tail\0", 6)}, own_modes, own_offload},
         kBound, kLegacyNotMovable, {kRenderClsid}, Legacy::kStays, 0, kUnbound},
        {"legacy slot holding the render effect",
         {{kLegacy, REG_SZ, kRenderClsid + L'\0'}, own_modes, own_offload},
         kBound, nullptr, {kRenderClsid}, Legacy::kStays, 0, kUnbound},
    };
}

class EndpointBindingTest : public EndpointFixture {};

TEST_F(EndpointBindingTest, BindThenUnbindGivesTheEndpointBackByteForByte) {
    for (const auto& c : RoundTripCases()) {
        SCOPED_TRACE(c.name);
        // TearDown followed by SetUp gives each case a fresh endpoint, since gtest set up the
        // fixture only once for the whole loop.
        TearDown();
        SetUp();
        for (const auto& value : c.initial) SetValue(value.name, value.type, value.units);
        const ValueSnapshot before = Snapshot();
        const std::string note = c.note != nullptr ? c.note : "";

        std::string message;
        ASSERT_EQ(BindRenderEndpoint(endpoint_id_, message), S_OK) << message;
        EXPECT_EQ(message, c.bind_message + note);

        // Built from the original values: the chain is replaced, the legacy value is removed if it
        // moved, and each list marked in lists_written is replaced by the default list.
        ValueSnapshot expected = before;
        expected[kChain] = {REG_MULTI_SZ, Bytes(MultiSz(c.chain_after_bind))};
        const bool moved = c.legacy != Legacy::kStays;
        if (moved) expected.erase(kLegacy);
        if (c.lists_written & 1) expected[kModes] = {REG_MULTI_SZ, Bytes(DefaultModesMultiSz())};
        if (c.lists_written & 2) expected[kOffloadModes] = {REG_MULTI_SZ, Bytes(DefaultModesMultiSz())};
        const ValueSnapshot bound = Snapshot();
        EXPECT_EQ(bound, expected);

        // The record stores the lists bit mask and the moved class id as it was read from the
        // slot, so kY keeps its uppercase spelling.
        ValueSnapshot records;
        if (c.lists_written != 0) {
            records[L"AddedModeList"] = {REG_DWORD, DwordBytes(1)};
            records[L"AddedModeListValues"] = {REG_DWORD, DwordBytes(c.lists_written)};
        }
        if (moved) records[L"MigratedLegacyModeEffect"] = {REG_SZ, SzBytes(kY)};
        if (c.legacy == Legacy::kMovedWasInChain) {
            records[L"MigratedLegacyWasInChain"] = {REG_DWORD, DwordBytes(1)};
        }
        EXPECT_EQ(RecordSnapshot(), records);
        // The record key exists only when there is something to record. Cases that changed only
        // the chain leave no key.
        EXPECT_EQ(RecordKeyExists(), !records.empty());

        // A repeated bind changes neither the values nor the record, and gives the same note
        // again.
        EXPECT_EQ(BindRenderEndpoint(endpoint_id_, message), S_OK);
        EXPECT_EQ(message, kAlreadyBound + note);
        EXPECT_EQ(Snapshot(), bound);
        EXPECT_EQ(RecordSnapshot(), records);

        // The unbind must restore every original value byte for byte and remove the record key.
        ASSERT_EQ(UnbindRenderEndpoint(endpoint_id_, message), S_OK) << message;
        EXPECT_EQ(message, c.unbind_message);
        EXPECT_EQ(Snapshot(), before);
        EXPECT_FALSE(RecordKeyExists());

        // A second unbind finds nothing to undo and leaves the values unchanged.
        EXPECT_EQ(UnbindRenderEndpoint(endpoint_id_, message), S_OK);
        EXPECT_EQ(message, kNotBound);
        EXPECT_EQ(Snapshot(), before);
    }
}

// Each case runs once as a bind and once as an unbind. The legacy slot holds kY in both runs, so a
// moved value would show up in the snapshot.
TEST_F(EndpointBindingTest, RefusalsNameTheirCauseAndChangeNothing) {
    struct Case {
        const char* name;
        std::string id;
        std::vector<InitialValue> initial;
        HRESULT hr;
        const char* message;
    };
    const char kInvalidId[] = "endpoint id is not a render endpoint identifier";
    const Case cases[] = {
        {"not an id", "speakers", {}, E_INVALIDARG, kInvalidId},
        {"no GUID after the last dot", "{0.0.0.00000000}.{not-a-guid}", {}, E_INVALIDARG, kInvalidId},
        {"capture endpoint", "{0.0.1.00000000}." + NewGuidText(), {}, HRESULT(0x80070002),
         "the endpoint FxProperties key could not be opened for writing (run the control service "
         "elevated)"},
        {"chain of another type", endpoint_id_, {{kChain, REG_SZ, kX + L'\0'}}, HRESULT(0x8007070C),
         "the endpoint mode-effect chain could not be read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& value : c.initial) SetValue(value.name, value.type, value.units);
        SetValue(kLegacy, REG_SZ, kY + L'\0');
        const ValueSnapshot before = Snapshot();
        for (bool attach : {true, false}) {
            std::string message;
            // On a failure, the expected HRESULT is printed as text.
            EXPECT_EQ(ApplyEndpointBinding(c.id, attach, message), c.hr) << HresultText(c.hr);
            EXPECT_EQ(message, c.message);
            EXPECT_EQ(Snapshot(), before);
            EXPECT_FALSE(RecordKeyExists());
        }
    }
}

// The chain ends at its first empty string; what follows is kept, so only a change that would
// rewrite the chain is refused.
TEST_F(EndpointBindingTest, ChainWithDataAfterAnEmptyStringIsReadButNotRewritten) {
    // A string of one unit holding a NUL. Two gaps in a row end an entry and leave an empty string
    // behind it.
    const std::wstring gap(L"\0", 1);
    const HRESULT kLosesData = HRESULT(0x8007000D);
    const char kNotRewritable[] =
        "the endpoint mode-effect chain holds data that rewriting it would lose, so nothing was "
        "changed";
    struct Case {
        const char* name;
        std::wstring chain;  // entries as read end at the gap
        bool legacy_y;
        bool attach;
        HRESULT hr;
        const char* message;
        bool bound;
    };
    // Chain kX, empty, render reads as {kX}, so it is unbound and a bind would need a rewrite that
    // loses the render entry. A chain with render first reads as {render}, so it is bound and only
    // the unbind would rewrite it.
    const Case cases[] = {
        {"bind of an unbound chain", kX + gap + gap + kRenderClsid + gap + gap, true, true,
         kLosesData, kNotRewritable, false},
        {"unbind of an unbound chain", kX + gap + gap + kRenderClsid + gap + gap, true, false, S_OK,
         kNotBound, false},
        {"bind of a bound chain", kRenderClsid + gap + gap + kX + gap + gap, false, true, S_OK,
         kAlreadyBound, true},
        {"unbind of a bound chain", kRenderClsid + gap + gap + kX + gap + gap, false, false,
         kLosesData, kNotRewritable, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        SetValue(kChain, REG_MULTI_SZ, c.chain);
        SetValue(kModes, REG_MULTI_SZ, MultiSz({kOwnModes}));
        SetValue(kOffloadModes, REG_MULTI_SZ, MultiSz({kOwnOffloadModes}));
        if (c.legacy_y) SetValue(kLegacy, REG_SZ, kY + L'\0');
        const ValueSnapshot before = Snapshot();

        std::string message;
        EXPECT_EQ(ApplyEndpointBinding(endpoint_id_, c.attach, message), c.hr);
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(Snapshot(), before);
        EXPECT_FALSE(RecordKeyExists());

        EndpointBindResult result;
        EXPECT_EQ(GetEndpointBindingStatus(endpoint_id_, result), S_OK);
        EXPECT_EQ(result.error_code, 0);
        EXPECT_EQ(result.bound, c.bound);
        // The status shows only the entries before the first empty string; here that is the first
        // entry alone.
        EXPECT_EQ(result.chain, TextList{WideToAscii(c.chain.substr(0, c.chain.find(L'\0')))});
    }
}

// A different value in the legacy slot keeps the record and is left alone. The moved id in another
// letter case counts as restored.
TEST_F(EndpointBindingTest, UnbindLeavesALegacyValueWrittenSinceTheBind) {
    const char kSlotTaken[] =
        "endpoint unbound, but the legacy slot holds a value written since the bind, which was left "
        "in place; the original mode effect was not restored and its record was kept so that "
        "unbinding again restores it once the slot is empty";
    struct Case {
        const char* name;
        DWORD type;
        std::wstring units;
        bool taken;
    };
    const Case cases[] = {
        {"another class id", REG_SZ, kX + L'\0', true},
        {"an empty string", REG_SZ, std::wstring(L"\0", 1), true},
        {"a value of another type", REG_DWORD, std::wstring(L"\x0001\0", 2), true},
        {"the moved class id in other letter case", REG_SZ, kYLower + L'\0', false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        SetValue(kLegacy, REG_SZ, kY + L'\0');
        const ValueSnapshot original = Snapshot();
        std::string message;
        ASSERT_EQ(BindRenderEndpoint(endpoint_id_, message), S_OK) << message;
        ASSERT_EQ(message, kBoundMoved);

        SetValue(kLegacy, c.type, c.units);
        // The original state had no chain or lists, so what is expected is only the new legacy
        // value.
        ValueSnapshot expected = original;
        expected[kLegacy] = {c.type, Bytes(c.units)};
        EXPECT_EQ(UnbindRenderEndpoint(endpoint_id_, message), S_OK);
        EXPECT_EQ(message, c.taken ? kSlotTaken : kUnboundRestored);
        EXPECT_EQ(Snapshot(), expected);  // chain and mode lists gone, the new value kept
        if (!c.taken) {
            EXPECT_FALSE(RecordKeyExists());
            continue;
        }
        // Only the record of the moved class id stays, and it still brings that id back.
        EXPECT_EQ(RecordSnapshot(),
                  (ValueSnapshot{{L"MigratedLegacyModeEffect", {REG_SZ, SzBytes(kY)}}}));
        // A repeated unbind keeps the slot and the record and reports the same reason.
        EXPECT_EQ(UnbindRenderEndpoint(endpoint_id_, message), S_OK);
        EXPECT_EQ(message, kSlotTaken);
        EXPECT_EQ(Snapshot(), expected);
        // Once the slot is empty, the kept record is enough to bring kY back and remove the key.
        DeleteValue(kLegacy);
        EXPECT_EQ(UnbindRenderEndpoint(endpoint_id_, message), S_OK);
        EXPECT_EQ(message, kUnboundRestored);
        EXPECT_EQ(Snapshot(), original);
        EXPECT_FALSE(RecordKeyExists());
    }
}

// The chain holds the render class id twice, in different letter cases. Bind sees it as bound, and
// unbind removes every copy, leaving {X, Y} in their order.
TEST_F(EndpointBindingTest, RenderEffectMatchesInAnyLetterCase) {
    SetValue(kChain, REG_MULTI_SZ, MultiSz({kRenderLower, kX, kRenderClsid, kY}));
    SetValue(kModes, REG_MULTI_SZ, MultiSz({kOwnModes}));
    SetValue(kOffloadModes, REG_MULTI_SZ, MultiSz({kOwnOffloadModes}));
    const ValueSnapshot before = Snapshot();
    std::string message;
    EXPECT_EQ(BindRenderEndpoint(endpoint_id_, message), S_OK);
    EXPECT_EQ(message, kAlreadyBound);
    EXPECT_EQ(Snapshot(), before);

    EXPECT_EQ(UnbindRenderEndpoint(endpoint_id_, message), S_OK);
    EXPECT_EQ(message, kUnbound);
    ExpectValue(kChain, REG_MULTI_SZ, Bytes(MultiSz({kX, kY})));
}

// Only the offload list exists before the bind, so the binder writes just the processing-mode
// list.
TEST_F(EndpointBindingTest, ModeListsTheBinderWroteAreRefreshedAndOnlyThoseDeleted) {
    SetValue(kOffloadModes, REG_MULTI_SZ, MultiSz({kOwnOffloadModes}));
    std::string message;
    ASSERT_EQ(BindRenderEndpoint(endpoint_id_, message), S_OK);
    EXPECT_EQ(message, kBoundModeList);

    // Someone changes both lists; only the one the binder wrote is put back.
    SetValue(kModes, REG_MULTI_SZ, MultiSz({kOwnModes}));
    // The offload list is overwritten as well, but the binder leaves it alone on refresh and on
    // unbind, because it was not the binder's own.
    SetValue(kOffloadModes, REG_MULTI_SZ, MultiSz({kOwnModes}));
    EXPECT_EQ(BindRenderEndpoint(endpoint_id_, message), S_OK);
    EXPECT_EQ(message, "endpoint was already bound; refreshed the mode list");
    ExpectValue(kModes, REG_MULTI_SZ, Bytes(DefaultModesMultiSz()));
    ExpectValue(kOffloadModes, REG_MULTI_SZ, Bytes(MultiSz({kOwnModes})));

    EXPECT_EQ(UnbindRenderEndpoint(endpoint_id_, message), S_OK);
    EXPECT_FALSE(HasValue(kModes));
    ExpectValue(kOffloadModes, REG_MULTI_SZ, Bytes(MultiSz({kOwnModes})));
}

// Both lists were written by this bind. Without the per-value bits, AddedModeList alone makes the
// unbind delete both.
TEST_F(EndpointBindingTest, RecordWithoutPerValueBitsMeansBothModeLists) {
    std::string message;
    ASSERT_EQ(BindRenderEndpoint(endpoint_id_, message), S_OK);
    DeleteRecordValue(L"AddedModeListValues");
    ASSERT_EQ(UnbindRenderEndpoint(endpoint_id_, message), S_OK);
    EXPECT_FALSE(HasValue(kModes));
    EXPECT_FALSE(HasValue(kOffloadModes));
    EXPECT_FALSE(HasValue(kChain));
}

// The chain holds no render effect, so the unbind treats the endpoint as unbound. The hand-made
// record and the default list both stay.
TEST_F(EndpointBindingTest, UnbindOfAnUnboundEndpointLeavesItsRecordAndListsAlone) {
    SetValue(kChain, REG_MULTI_SZ, MultiSz({kX}));
    SetValue(kModes, REG_MULTI_SZ, DefaultModesMultiSz());
    SetRecordDword(L"AddedModeList", 1);
    const ValueSnapshot before = Snapshot();
    const ValueSnapshot records = RecordSnapshot();
    std::string message;
    EXPECT_EQ(UnbindRenderEndpoint(endpoint_id_, message), S_OK);
    EXPECT_EQ(message, kNotBound);
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(RecordSnapshot(), records);
}

// When the FxProperties key is missing, error_code repeats the returned HRESULT. A chain of the
// wrong type gives an error, with bound false and an empty chain. Characters outside ASCII are
// reported as "?", as "\xFC" becomes "?ber" below.
TEST_F(EndpointBindingTest, StatusReportsTheChainAsRead) {
    EndpointBindResult result;
    const std::string missing = "{0.0.0.00000000}." + NewGuidText();
    EXPECT_EQ(GetEndpointBindingStatus(missing, result), HRESULT(0x80070002));
    EXPECT_FALSE(result.fx_key_present);
    EXPECT_FALSE(result.bound);
    EXPECT_EQ(result.error_code, static_cast<std::int32_t>(0x80070002));

    EXPECT_EQ(GetEndpointBindingStatus("no id", result), E_INVALIDARG);
    EXPECT_FALSE(result.fx_key_present);

    EXPECT_EQ(GetEndpointBindingStatus(endpoint_id_, result), S_OK);
    EXPECT_TRUE(result.fx_key_present);
    EXPECT_FALSE(result.bound);
    EXPECT_TRUE(result.chain.empty());

    SetValue(kChain, REG_MULTI_SZ, MultiSz({kX, L"\xFC" L"ber", kRenderLower}));
    EXPECT_EQ(GetEndpointBindingStatus(endpoint_id_, result), S_OK);
    EXPECT_TRUE(result.bound);
    EXPECT_EQ(result.error_code, 0);
    EXPECT_EQ(result.chain, (TextList{"{11111111-2222-3333-4444-555555555555}", "?ber",
                                      "{631d9145-cacf-44d7-861b-5d82add8c84f}"}));

    SetValue(kChain, REG_SZ, kRenderClsid + L'\0');
    EXPECT_EQ(GetEndpointBindingStatus(endpoint_id_, result), HRESULT(0x8007070C));
    EXPECT_TRUE(result.fx_key_present);
    EXPECT_FALSE(result.bound);
    EXPECT_TRUE(result.chain.empty());
}

// Wine's own reg.exe, which shares nothing with the binder, sees what a bind leaves behind.
TEST_F(EndpointBindingTest, RegQuerySeesTheBoundValues) {
    SetValue(kLegacy, REG_SZ, kY + L'\0');
    SetValue(kChain, REG_MULTI_SZ, MultiSz({kX}));
    std::string message;
    ASSERT_EQ(BindRenderEndpoint(endpoint_id_, message), S_OK);

    // The registry path is wrapped in quotes for the reg.exe command line.
    const std::wstring fx_key = L"\"HKLM\\" + fx_path_ + L"\"";
    std::string output;
    ASSERT_EQ(RunCommand(L"reg.exe query " + fx_key + L" /v " + kChain, &output), 0) << output;
    // reg.exe prints the entries of a multi-string separated by a literal "\0", so the whole chain
    // is matched as one substring: X, the moved Y, then the render class id.
    EXPECT_NE(output.find("REG_MULTI_SZ    {11111111-2222-3333-4444-555555555555}\\0"
                          "{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}\\0"
                          "{631D9145-CACF-44D7-861B-5D82ADD8C84F}"),
              std::string::npos)
        << output;
    // The processing-mode list did not exist before, so the bind wrote the default list; its first
    // two entries are checked.
    ASSERT_EQ(RunCommand(L"reg.exe query " + fx_key + L" /v " + kModes, &output), 0) << output;
    EXPECT_NE(output.find("REG_MULTI_SZ    {C18E2F7E-933D-4965-B7D1-1EEF228D2AF3}\\0"
                          "{4780004E-7133-41D8-8C74-660DADD2C0EE}\\0"),
              std::string::npos)
        << output;
    // The legacy value was moved out and deleted, so reg.exe finds nothing and exits with a
    // nonzero status.
    EXPECT_NE(RunCommand(L"reg.exe query " + fx_key + L" /v " + kLegacy, &output), 0) << output;

    // The record key shows the flag for the added list and the moved class id in its original
    // spelling.
    ASSERT_EQ(RunCommand(L"reg.exe query \"HKLM\\" + record_path_ + L"\"", &output), 0) << output;
    EXPECT_NE(output.find("AddedModeList    REG_DWORD    0x1"), std::string::npos) << output;
    EXPECT_NE(output.find("MigratedLegacyModeEffect    REG_SZ    {AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}"),
              std::string::npos)
        << output;
}

}  // namespace
}  // namespace pelwark::test
