// Table interpolation by parameter step: index 0..steps-1 spread linearly over
// a table of count entries.
#include "exports.h"
#include "fma.h"

namespace {

// Where index falls on the table: entry i plus the fraction f towards i + 1.
struct TablePoint {
    int32_t i;
    float f;
};

// The entry that an end of the parameter range maps onto exactly, or -1
// between the ends. The top end is tested first: with steps 1, index 0 gives
// the last entry.
int32_t end_entry(int32_t steps, int32_t index, int32_t count) {
    if (index == steps - 1) return count - 1;
    if (index == 0) return 0;
    return -1;
}

TablePoint table_point(int32_t steps, int32_t index, int32_t count) {
    const float quotient = static_cast<float>(index) / static_cast<float>(steps - 1);
    const float x = quotient * static_cast<float>(count - 1);
    const int32_t i = static_cast<int32_t>(x);
    // x is below count - 1, so its integer part is exactly float(i).
    const float f = x - static_cast<float>(i);
    return {i, f};
}

}  // namespace

FX_EXPORT float TBL_TO_VAL(int32_t steps, int32_t index, const float* table, int32_t count) {
    if (const int32_t end = end_entry(steps, index, count); end >= 0) return table[end];
    const TablePoint p = table_point(steps, index, count);
    const float step = table[p.i + 1] - table[p.i];
    return fmadd(p.f, step, table[p.i]);
}

FX_EXPORT int32_t TBL_TO_VAL_int(int32_t steps, int32_t index, const int32_t* table,
                                 int32_t count) {
    if (const int32_t end = end_entry(steps, index, count); end >= 0) return table[end];
    const TablePoint p = table_point(steps, index, count);
    const uint32_t base = static_cast<uint32_t>(table[p.i]);
    const int32_t step = static_cast<int32_t>(static_cast<uint32_t>(table[p.i + 1]) - base);
    const float scaled = static_cast<float>(step) * p.f;
    return static_cast<int32_t>(base + static_cast<uint32_t>(static_cast<int32_t>(scaled)));
}
