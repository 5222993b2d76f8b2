// Property Set and Get with random ids, values and text descriptors.
//
// Input: records of 17 bytes: op, id form, id (4 bytes), value (8 bytes), descriptor size,
// capacity, buffer form. Invariants:
// - a Get that answers 0 leaves its target untouched, and no Get changes the parameter block;
// - a text Get writes nothing at or past the descriptor's capacity;
// - a Set that answers 0 leaves the parameter block byte-identical;
// - the exported Set answers 1 exactly when the dispatcher applied the value (ids that the
//   interface does not handle itself), with the same effect;
// - only the low half of the value counts for the dispatched ids.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/params.h"
#include "core/properties.h"
#include "core/test_hooks.h"
#include "vexo3.h"

namespace {

using vexo::DECODE_PARAMS;
using vexo::g_params;

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

struct Reader {
    const uint8_t *data;
    size_t left;
    template <typename T>
    T Take() {
        T v{};
        std::memcpy(&v, data, sizeof v);
        data += sizeof v;
        left -= sizeof v;
        return v;
    }
};

constexpr size_t kRecordBytes = 17;
constexpr int kMaxRecords = 64;

// Groups the dispatchers know, to reach their sub-ids often.
constexpr uint32_t kGroups[] = {
    VEXO_GROUP_CODE128, VEXO_GROUP_GS1_128, VEXO_GROUP_CODE128_FNC1_SECOND, VEXO_GROUP_ISBT128,
    VEXO_GROUP_EAN8, VEXO_GROUP_EAN13, VEXO_GROUP_ISSN, VEXO_GROUP_ISBN, VEXO_GROUP_UPCE, VEXO_GROUP_UPCA,
    VEXO_GROUP_ITF, VEXO_GROUP_ITF6, VEXO_GROUP_ITF14, VEXO_GROUP_ITF14_W49, VEXO_GROUP_ITF12_W49,
    VEXO_GROUP_C25_VARIANT_B, VEXO_GROUP_MATRIX25, VEXO_GROUP_INDUSTRIAL25, VEXO_GROUP_IATA25,
    VEXO_GROUP_CODE39, VEXO_GROUP_CODABAR, VEXO_GROUP_CODE93, VEXO_GROUP_CODE11, VEXO_GROUP_PLESSEY,
    VEXO_GROUP_MSI, VEXO_GROUP_DATABAR, VEXO_GROUP_SPARE_11B00, VEXO_GROUP_COMPOSITE,
    VEXO_GROUP_C25_VARIANT_A, VEXO_GROUP_COMMON_2D, VEXO_GROUP_PDF417, VEXO_GROUP_QR, VEXO_GROUP_AZTEC,
    VEXO_GROUP_DATAMATRIX, VEXO_GROUP_MAXICODE, VEXO_GROUP_SPARE_20600, VEXO_GROUP_HANXIN,
    VEXO_GROUP_MICROPDF417, VEXO_GROUP_MICROQR, VEXO_GROUP_SPARE_20F00, VEXO_GROUP_SPARE_21400,
    VEXO_GROUP_RESULT, VEXO_GROUP_AIM_PREFIX,
};
constexpr size_t kGroupCount = sizeof(kGroups) / sizeof(kGroups[0]);
static_assert(kGroupCount == 43);

uint32_t PickId(uint8_t form, uint32_t raw) {
    switch (form % 4) {
        case 0: return kGroups[(raw >> 8) % kGroupCount] | (form & 0x10 ? raw & 0xFF : raw & 0xF);
        case 1: return VEXO_GROUP_CODE128 + (raw & 0x1FFFF);  // anywhere among the symbology groups
        case 2: return 0x100000 | (raw & 0x7FF);
        default: return raw;
    }
}

// Ids the exported Set and Get answer themselves.
bool IsInterfaceSetId(uint32_t id) {
    return (id >= VEXO_ID_IMAGE_PIXELS && id <= VEXO_ID_IMAGE_HEIGHT) || id == VEXO_ID_UNUSED_100202 ||
           id == VEXO_ID_UNUSED_100210 || (id >= VEXO_ID_EXTRA_GEOMETRY && id <= VEXO_ID_ROI_ENABLE) ||
           id == VEXO_ID_OPTION_BIT1 || id == VEXO_ID_OPTION_BIT0 || id == VEXO_ID_UNUSED_FLAG_400000 ||
           id == VEXO_ID_UNUSED_400001 || id == VEXO_ID_UNUSED_WORD_400009 || id == VEXO_ID_UNUSED_WORD_40000A;
}
bool IsInterfaceGetId(uint32_t id) {
    return (id >= VEXO_ID_EXTRA_GEOMETRY && id <= VEXO_ID_ROI_RECORD) || id == VEXO_ID_BANNER ||
           id == VEXO_ID_VERSION_LIST || id == VEXO_ID_EXTERNAL_SYMBOLOGY ||
           (id >= VEXO_ID_OPTION_BIT1 && id <= VEXO_ID_JOINED_COUNT);
}

// Pointer ids would hand a fuzzed value to the library as an address.
bool IsPointerSetId(uint32_t id) { return id == VEXO_ID_IMAGE_PIXELS || id == VEXO_ID_ROI_RECORD; }

DECODE_PARAMS g_before;
DECODE_PARAMS g_afterDispatch;

bool BlockUnchanged() { return std::memcmp(&g_before, &g_params, sizeof g_params) == 0; }

void DoSet(uint32_t id, uint64_t value) {
    g_before = g_params;
    if (!IsInterfaceSetId(id)) {
        const int d = vexo::Par_DispatchSet(id, value);
        Check(d >= -1 && d <= 1);
        Check(d == 1 || BlockUnchanged());
        g_afterDispatch = g_params;
        // The same value with another upper half.
        g_params = g_before;
        Check(vexo::Par_DispatchSet(id, value ^ 0xA5A5A5A500000000ull) == d);
        Check(std::memcmp(&g_afterDispatch, &g_params, sizeof g_params) == 0);
        g_params = g_before;
        const int e = ZPT_SE_VexoDec_Set(id, value);
        Check(e == (d == 1 ? 1 : 0));
        Check(std::memcmp(&g_afterDispatch, &g_params, sizeof g_params) == 0);
        return;
    }
    if (IsPointerSetId(id)) return;
    const int e = ZPT_SE_VexoDec_Set(id, value);
    Check(e == 0 || e == 1);
    Check(e == 1 || BlockUnchanged());
}

constexpr size_t kTextBytes = 300;
constexpr size_t kGuardBytes = 16;

// A descriptor over a marked buffer; capacity never exceeds the real buffer.
struct Target {
    TEXT_DESC desc;
    char text[kTextBytes + kGuardBytes];
};

void DoGet(uint32_t id, uint8_t size, uint8_t capacity, uint8_t form) {
    static Target target, copy;
    std::memset(&target, 0x5A, sizeof target);
    target.desc.size = size;
    target.desc.capacity = (form & 1) ? capacity : static_cast<uint32_t>(capacity) + 40;
    target.desc.length = 0xDEADBEEF;
    target.desc.buffer = (form & 2) ? nullptr : target.text;
    copy = target;
    g_before = g_params;
    const bool viaDispatcher = !IsInterfaceGetId(id) && (form & 4);
    const int answer = viaDispatcher ? vexo::Par_DispatchGet(id, &target.desc) : ZPT_SE_VexoDec_Get(id, &target.desc);
    Check(viaDispatcher ? (answer >= -1 && answer <= 1) : (answer == 0 || answer == 1));
    Check(BlockUnchanged());
    if (answer != 1) {
        Check(std::memcmp(&target, &copy, sizeof target) == 0);
        return;
    }
    // Text Gets write within the capacity, terminators included.
    for (size_t i = target.desc.capacity; i < sizeof target.text; ++i) Check(target.text[i] == copy.text[i]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vexo::Test_ResetDecoderStatics();
    ZPT_SE_VexoDec_Init();
    Reader r{data, size};
    for (int i = 0; i < kMaxRecords && r.left >= kRecordBytes; ++i) {
        const uint8_t op = r.Take<uint8_t>();
        const uint8_t form = r.Take<uint8_t>();
        const uint32_t id = PickId(form, r.Take<uint32_t>());
        const uint64_t value = r.Take<uint64_t>();
        const uint8_t descSize = r.Take<uint8_t>();
        const uint8_t capacity = r.Take<uint8_t>();
        const uint8_t bufferForm = r.Take<uint8_t>();
        if (op % 3 != 1) DoSet(id, value);
        if (op % 3 != 0) DoGet(id, descSize, capacity, bufferForm);
    }
    return 0;
}
