// The argument readers and the day-count basis reader on hand-built call records, with the
// substitute host's services behind them.
#include "finance/arguments.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/identity.hpp"
#include "host/host.hpp"

namespace {

// A call record of the keyword and the given slots, built the way the host builds one.
class RecordBuilder {
public:
    // One slot as a test gives it. With null_value set, the slot gets only its kind and no value.
    // With null_chars set, it gets a StringArg whose chars are null.
    struct Slot {
        uint8_t kind;
        bool null_value;
        double number;
        std::string text;
        bool null_chars;
    };
    static Slot number(double x) { return {ARG_KIND_NUMERIC, false, x, "", false}; }
    static Slot null_number() { return {ARG_KIND_NUMERIC, true, 0, "", false}; }
    static Slot text(std::string s, uint8_t kind = ARG_KIND_CHARACTER) {
        return {kind, false, 0, std::move(s), false};
    }
    static Slot null_chars() { return {ARG_KIND_CHARACTER, false, 0, "", true}; }

    explicit RecordBuilder(std::vector<Slot> slots) : slots_(std::move(slots)) {
        // The keyword takes position 1, so the given slots start at position 2. That is why
        // basis_of reads position 2.
        slots_.insert(slots_.begin(), text("KEYWORD"));
        size_t n = slots_.size();
        // Storage is counted in 8-byte words: the CallRecord and n ArgSlots, divided by 8, plus
        // one word to cover any remainder. It is zero-filled, so flags start clear.
        storage_.assign((sizeof(CallRecord) + sizeof(ArgSlot) * n) / 8 + 1, 0);
        // numbers_ and strings_ are sized here, before any pointer into them is taken. Growing
        // them later could move their elements and leave slot values pointing at freed memory.
        numbers_.resize(n);
        strings_.resize(n);
        for (size_t i = 0; i < n; ++i) {
            // call_slot takes 1-based positions, so slots_[i] fills position i + 1.
            ArgSlot* slot = call_slot(record(), static_cast<int32_t>(i + 1));
            slot->kind = slots_[i].kind;
            if (slots_[i].null_value) continue;
            // A slot becomes text when its kind is character, when it has text or when null_chars
            // is set. So a numeric kind given text still gets a StringArg.
            if (slots_[i].kind == ARG_KIND_CHARACTER || !slots_[i].text.empty() || slots_[i].null_chars) {
                strings_[i].length = static_cast<int32_t>(slots_[i].text.size());
                // Each StringArg points into a string held in slots_, so the builder must outlive
                // every use of record().
                strings_[i].chars = slots_[i].null_chars ? nullptr : slots_[i].text.data();
                slot->value = &strings_[i];
            } else {
                numbers_[i] = slots_[i].number;
                slot->value = &numbers_[i];
            }
        }
        // argc counts the keyword, so one given slot gives argc 2.
        record()->argc = static_cast<int32_t>(n);
    }
    CallRecord* record() { return reinterpret_cast<CallRecord*>(storage_.data()); }
    int32_t argc() { return record()->argc; }
    bool flagged(int32_t j) { return call_slot(record(), j)->flags & ARG_FLAG_INVALID; }

private:
    std::vector<Slot> slots_;
    std::vector<uint64_t> storage_;
    std::vector<double> numbers_;
    std::vector<StringArg> strings_;
};

using R = RecordBuilder;

class FinanceArguments : public ::testing::Test {
protected:
    // Each test runs after xmd_main has seen host_'s record.
    void SetUp() override { xmd_main(host_.record(), 0); }
    xmdhost::Host host_;
};

// Basis read at position 2; -1 when rejected, 99 when left unchanged.
int basis_of(RecordBuilder::Slot slot) {
    RecordBuilder b({std::move(slot)});
    // 99 is a value no reader writes, so a basis left unchanged shows as 99 rather than as a valid
    // code.
    int basis = 99;
    if (finance_read_basis(b.argc(), b.record(), 2, &basis) != 0) return -1;
    return basis;
}

}  // namespace

TEST_F(FinanceArguments, BasisGivenAsANumberIsTruncated) {
    struct Case { double value; int basis; };
    const Case cases[] = {
        {0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {2.7, 2}, {-0.3, 0}, {4.9, 4},
        {5, -1}, {-1, -1}, {6, -1}, {1e10, -1}, {-1e10, -1}, {MISSING_VALUE, 1},
        {__builtin_inf(), 1},
    };
    // Worked values: 2.7 reads as 2 and -0.3 as 0. 5 and -1 fall outside 0 to 4 and are rejected.
    // MISSING_VALUE and infinity both read as 1.
    for (const Case& c : cases) EXPECT_EQ(basis_of(R::number(c.value)), c.basis) << c.value;
    EXPECT_EQ(basis_of(R::null_number()), 1);  // no value reads as missing: ACTUAL
    // Bit 2 of the kind is ignored; any other kind is rejected.
    EXPECT_EQ(basis_of({ARG_KIND_NUMERIC | ARG_KIND_IGNORED_BIT, false, 3, "", false}), 3);
    EXPECT_EQ(basis_of({3, false, 3, "", false}), -1);
    EXPECT_EQ(basis_of({0, false, 3, "", false}), -1);
}

TEST_F(FinanceArguments, BasisGivenAsATextIsANameInAnyCaseWithBlanksAnywhere) {
    struct Case { const char* text; int basis; };
    const Case cases[] = {
        {"30/360", 0}, {"ACTUAL", 1}, {"ACT/360", 2}, {"ACT/365", 3}, {"EU30/360", 4},
        {"act/360", 2}, {"ACT / 360", 2}, {"a c t u a l", 1}, {"  eu30/360   ", 4}, {"Act/365", 3},
        {"0", -1}, {"ACTUAL365", -1}, {"ACT", -1}, {"ACT/36", -1}, {"30/360X", -1}, {"     ", -1},
        {"", -1},
    };
    // Case is ignored and blanks are dropped wherever they stand. "a c t u a l" matches ACTUAL,
    // but "ACTUAL365" and "ACT" match no name.
    for (const Case& c : cases) EXPECT_EQ(basis_of(R::text(c.text)), c.basis) << '"' << c.text << '"';
    // The length limit counts the blanks, although they are later dropped.
    EXPECT_EQ(basis_of(R::text("ACTUAL" + std::string(249, ' '))), 1);   // 255 characters
    EXPECT_EQ(basis_of(R::text("ACTUAL" + std::string(250, ' '))), -1);  // 256 characters
    EXPECT_EQ(basis_of(R::null_chars()), -1);
    EXPECT_EQ(basis_of({ARG_KIND_CHARACTER, true, 0, "", false}), -1);  // no StringArg
    // The text is upper-cased through the host's service, whatever the locale says.
    host_.table_used()[0] = 0;
    EXPECT_EQ(basis_of(R::text("actual")), 1);
    // The host's first table_used entry, cleared before the read, is 1 after it.
    EXPECT_EQ(host_.table_used()[0], 1);
}

TEST_F(FinanceArguments, AbsentBasisKeepsTheDefaultAndARejectedOneIsFlagged) {
    RecordBuilder b({R::number(1)});
    int basis = 0;
    // Position 3 lies past argc 2, so the basis is absent: status 0 and the caller's value stays.
    EXPECT_EQ(finance_read_basis(b.argc(), b.record(), 3, &basis), 0);
    EXPECT_EQ(basis, 0);

    RecordBuilder bad({R::number(1), R::text("ACT/366")});
    double result = 7;
    DayCountBasis code = BASIS_30_360;
    // A rejected read writes the missing value into result and flags the slot.
    FinanceArgs in{bad.record(), &result, bad.argc()};
    EXPECT_EQ(in.basis(3, &code), STATUS_INVALID_ARG);
    EXPECT_TRUE(bad.flagged(3));
    // Only the rejected position carries the flag.
    EXPECT_FALSE(bad.flagged(2));
    EXPECT_TRUE(is_missing_value_bits(result));
}

TEST_F(FinanceArguments, PaymentTimingIsAnExactIntegerAndOnlyOneMeansStart) {
    struct Case { R::Slot slot; int status; int32_t type; };
    const Case cases[] = {
        {R::number(0), 0, 0},       {R::number(1), 0, 1},
        {R::number(-2), 0, -2},     {R::number(MISSING_VALUE), 0, 0},
        {R::number(__builtin_nan("")), 0, 0}, {R::null_number(), 0, 0},
        {R::number(2), STATUS_INVALID_ARG, 0}, {R::number(1.0000000000001), STATUS_INVALID_ARG, 0},
        {R::number(0.5), STATUS_INVALID_ARG, 0}, {R::number(-3e9), STATUS_INVALID_ARG, 0},
    };
    for (const Case& c : cases) {
        // The timing slot sits at position 3, behind 0.1 at position 2.
        RecordBuilder b({R::number(0.1), c.slot});
        double result = 7;
        int32_t type = 99;
        FinanceArgs in{b.record(), &result, b.argc()};
        // 1.0000000000001 is rejected although it is within rounding of 1, while -2 is accepted.
        // Missing, NaN and no value all read as 0.
        int status = in.timing(3, &type);
        EXPECT_EQ(status, c.status) << c.slot.number;
        // The flag is set exactly when the status is nonzero. A successful read leaves result at
        // 7.
        EXPECT_EQ(b.flagged(3), c.status != 0);
        if (c.status == 0) EXPECT_EQ(type, c.type);
        if (c.status == 0) EXPECT_EQ(result, 7);
    }
    // Absent: 0. Unbounded (NPER): 2 is accepted and means the end of the period.
    RecordBuilder b({R::number(0.1), R::number(2)});
    double result = 0;
    int32_t type = 99;
    FinanceArgs in{b.record(), &result, b.argc()};
    // Position 4 is past argc 3, so timing is absent and reads 0.
    EXPECT_EQ(in.timing(4, &type), 0);
    EXPECT_EQ(type, 0);
    // The same 2 at position 3 that timing rejects.
    EXPECT_EQ(in.timing_unbounded(3, &type), 0);
    EXPECT_EQ(type, 2);
    EXPECT_FALSE(paid_at_start(type));
    EXPECT_TRUE(paid_at_start(1));
}

TEST_F(FinanceArguments, WholeNumbersAreReadAfterTheMissingTests) {
    struct Case { R::Slot slot; int status; int32_t value; };
    const Case cases[] = {
        {R::number(3.0000000000001), 0, 3},
        {R::number(2.9999999999999), STATUS_INVALID_ARG, 0},
        {R::number(2147483647), 0, 2147483647},
        {R::number(2147483648.0), STATUS_INVALID_ARG, 0},
        {R::number(-3000000000.0), STATUS_INVALID_ARG, 0},
        {R::number(-2147483648.0), STATUS_INVALID_ARG, 0},  // below the minimum
        {R::number(__builtin_nan("")), STATUS_MISSING_ARG, 0},
        {R::number(-__builtin_inf()), STATUS_MISSING_ARG, 0},
        {R::null_number(), STATUS_INVALID_ARG, 0},
    };
    for (const Case& c : cases) {
        RecordBuilder b({c.slot});
        double result = 7;
        int32_t value = -99;
        FinanceArgs in{b.record(), &result, b.argc()};
        // Worked: a value just above 3 reads as 3, but one just below is rejected. NaN and
        // -infinity give STATUS_MISSING_ARG, while a slot with no value gives STATUS_INVALID_ARG.
        // Any failure writes the missing value into result and flags position 2.
        EXPECT_EQ(in.whole(2, 0, &value), c.status) << c.slot.number;
        if (c.status == 0) EXPECT_EQ(value, c.value);
        else EXPECT_TRUE(is_missing_value_bits(result) && b.flagged(2));
    }
}
