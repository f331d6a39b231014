// Registry failures that the Wine registry cannot produce on demand, injected one call at a time:
// whatever fails, the endpoint keeps its own data, and a later unbind still restores it.
#include <cwchar>

#include <gtest/gtest.h>

#include "endpoint_binding.h"
#include "endpoint_fixture.h"
#include "wine_test_support.h"

namespace pelwark::test {
namespace {

const std::wstring kX = L"{11111111-2222-3333-4444-555555555555}";
const std::wstring kY = L"{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}";
const HRESULT kAccessDenied = HRESULT(0x80070005);

// A null value name and an empty wanted name never match, so a fail field left empty injects
// nothing.
bool Named(const wchar_t* name, const std::wstring& wanted) {
    return name != nullptr && !wanted.empty() && wanted == name;
}

// The real registry, but writes, deletions or reads of one named value fail with access denied.
class FaultyRegistry : public RegistryAccess {
public:
    // Writes of this value fail before anything reaches the registry.
    std::wstring fail_set;
    std::wstring fail_delete;
    std::wstring fail_read_after_write;  // reads of this value fail once it has been written

    // A refused write returns at once; a successful write of fail_read_after_write arms the read
    // failure.
    LSTATUS SetValue(HKEY key, const wchar_t* name, DWORD type, const void* data, DWORD size) override {
        if (Named(name, fail_set)) return ERROR_ACCESS_DENIED;
        const LSTATUS status = RegistryAccess::SetValue(key, name, type, data, size);
        // Only a successful write arms the read failure, so the binder's reads before it writes
        // the chain still succeed.
        if (status == ERROR_SUCCESS && Named(name, fail_read_after_write)) written_ = true;
        return status;
    }
    LSTATUS QueryValue(HKEY key, const wchar_t* name, DWORD* type, void* data, DWORD* size) override {
        if (written_ && Named(name, fail_read_after_write)) return ERROR_ACCESS_DENIED;
        return RegistryAccess::QueryValue(key, name, type, data, size);
    }
    // Deletions of fail_delete fail with access denied; every other deletion reaches the registry.
    LSTATUS DeleteValue(HKEY key, const wchar_t* name) override {
        if (Named(name, fail_delete)) return ERROR_ACCESS_DENIED;
        return RegistryAccess::DeleteValue(key, name);
    }

private:
    // Stays false until the watched value has been written once; nothing resets it afterwards.
    bool written_ = false;
};

class EndpointBindingFaultTest : public EndpointFixture {
protected:
    // A legacy effect to move and a chain of another vendor: the case with most to lose.
    void SetUp() override {
        EndpointFixture::SetUp();
        // The legacy slot holds kY as a terminated REG_SZ, which a bind moves into the chain.
        SetValue(kLegacy, REG_SZ, kY + L'\0');
        SetValue(kChain, REG_MULTI_SZ, MultiSz({kX}));
        // Every test compares against this state, taken before any bind.
        before_ = Snapshot();
    }

    // Unbinds through the real registry, with no injected fault. It must undo whatever the failed
    // or partial bind left and remove the record key.
    void ExpectUnbindRestoresEverything() {
        std::string message;
        EXPECT_EQ(UnbindRenderEndpoint(endpoint_id_, message), S_OK) << message;
        EXPECT_EQ(message, "endpoint unbound and its original mode effect restored");
        EXPECT_EQ(Snapshot(), before_);
        EXPECT_FALSE(RecordKeyExists());
    }

    ValueSnapshot before_;
    FaultyRegistry faulty_;
};

// The failed chain write leaves the endpoint as it was, with no record key.
TEST_F(EndpointBindingFaultTest, ChainWriteFailureChangesNothing) {
    faulty_.fail_set = kChain;
    std::string message;
    EXPECT_EQ(BindRenderEndpoint(endpoint_id_, message, faulty_), kAccessDenied);
    EXPECT_EQ(message, "the endpoint mode-effect chain could not be written");
    EXPECT_EQ(Snapshot(), before_);
    EXPECT_FALSE(RecordKeyExists());
}

// Failing to save the record stops the bind before the legacy value is removed. The test expects
// the record to be written before the deletion, and nothing else to change.
TEST_F(EndpointBindingFaultTest, RecordFailureLeavesTheLegacyEffectAndChangesNothing) {
    faulty_.fail_set = L"MigratedLegacyModeEffect";
    std::string message;
    EXPECT_EQ(BindRenderEndpoint(endpoint_id_, message, faulty_), kAccessDenied);
    EXPECT_EQ(message,
              "the binding record could not be saved, so the legacy mode effect was left in place "
              "and nothing was changed");
    EXPECT_EQ(Snapshot(), before_);
    EXPECT_FALSE(RecordKeyExists());
}

// The chain is written and then cannot be read back. The chain is left at X, Y and the render
// effect, the legacy slot still holds Y, and both record values stay for the unbind.
TEST_F(EndpointBindingFaultTest, ReadBackFailureKeepsTheLegacyEffectAndWhatUnbindNeeds) {
    faulty_.fail_read_after_write = kChain;
    std::string message;
    EXPECT_EQ(BindRenderEndpoint(endpoint_id_, message, faulty_), kAccessDenied);
    EXPECT_EQ(message, "the endpoint mode-effect chain could not be read back");
    ExpectValue(kLegacy, REG_SZ, SzBytes(kY));
    ExpectValue(kChain, REG_MULTI_SZ, Bytes(MultiSz({kX, kY, kRenderClsid})));
    EXPECT_EQ(RecordSnapshot().count(L"MigratedLegacyModeEffect"), 1u);
    EXPECT_EQ(RecordSnapshot().count(L"AddedModeList"), 1u);
    ExpectUnbindRestoresEverything();
}

// A legacy value that cannot be deleted still gives S_OK, with a warning; the value stays in its
// slot and the later unbind restores everything.
TEST_F(EndpointBindingFaultTest, LegacyValueThatCannotBeDeletedStaysRecorded) {
    faulty_.fail_delete = kLegacy;
    std::string message;
    EXPECT_EQ(BindRenderEndpoint(endpoint_id_, message, faulty_), S_OK);
    EXPECT_EQ(message,
              "endpoint bound and a default-mode list was added; the legacy mode effect could not be "
              "removed from its slot, and it may keep the composite chain from being used");
    ExpectValue(kLegacy, REG_SZ, SzBytes(kY));
    ExpectUnbindRestoresEverything();
}

// The bind uses the real registry, then the unbind fails to rewrite the legacy slot. The chain is
// already back to {X}, the slot is empty, and the record is kept so that a clean unbind can finish
// the restore.
TEST_F(EndpointBindingFaultTest, FailedRestoreKeepsTheRecordForTheNextUnbind) {
    std::string message;
    ASSERT_EQ(BindRenderEndpoint(endpoint_id_, message), S_OK) << message;
    faulty_.fail_set = kLegacy;
    EXPECT_EQ(UnbindRenderEndpoint(endpoint_id_, message, faulty_), kAccessDenied);
    EXPECT_EQ(message,
              "endpoint unbound, but its original mode effect could not be written back to the "
              "legacy slot; the binding record was kept so that unbinding again retries it");
    EXPECT_FALSE(HasValue(kLegacy));
    ExpectValue(kChain, REG_MULTI_SZ, Bytes(MultiSz({kX})));
    // The mode lists are gone, so only the migration record stays.
    EXPECT_EQ(RecordSnapshot(), (ValueSnapshot{{L"MigratedLegacyModeEffect", {REG_SZ, SzBytes(kY)}}}));
    ExpectUnbindRestoresEverything();
}

}  // namespace
}  // namespace pelwark::test
