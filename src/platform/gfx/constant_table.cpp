/*
 * Looks up shader constants by name and lays values out in registers for a sink. The setters
 * differ mainly in how they read their input: each wraps it in a callback that yields one double
 * for a given element, row and column. Write does the common work: it finds the constant, fills a
 * zeroed register image, converts to the constant's type and passes the touched registers to the
 * sink call for its register set. The table itself does not change after construction, so setters
 * can be called in any order.
 */
#include "platform/gfx/constant_table.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace gfx {

namespace {

// Sizes the local buffers in Write, which clamps a constant's register count to it.
constexpr int kMaxRegisters = kFloatRegistersVertex;  // the largest register file

}  // namespace

ConstantTable::ConstantTable(ShaderStage stage, std::vector<ShaderConstant> constants)
    : stage_(stage), constants_(std::move(constants)) {}

// A linear search by exact name; the first of several equal names wins. The pointer refers into
// the table's own vector, so it must not outlive the table.
const ShaderConstant* ConstantTable::Find(std::string_view name) const {
    for (const ShaderConstant& c : constants_)
        if (c.name == name) return &c;
    return nullptr;
}

int ConstantTable::SamplerIndex(std::string_view name) const {
    const ShaderConstant* c = Find(name);
    // A constant that exists but is not a sampler also gives -1.
    return c && c->set == RegisterSet::kSampler ? c->registerIndex : -1;
}

// The result says whether the name belongs to a constant that is not a sampler, not whether
// anything was sent: a count of 0 still returns true. The callback receives the element, row,
// column and flat index k within the element.
template <typename Get>
bool ConstantTable::Write(ConstantSink& sink, std::string_view name, int count, Get get) const {
    const ShaderConstant* c = Find(name);
    if (!c || c->set == RegisterSet::kSampler) return false;
    // Rows and columns stay within 1..4 so that a component index never leaves its four-float
    // register.
    const int rows = std::clamp(c->rows, 1, 4);
    const int columns = std::clamp(c->columns, 1, 4);
    const int elements = std::max(c->elements, 1);
    const int registers = std::clamp(c->registerCount, 0, kMaxRegisters);
    const int perElement = rows * columns;
    // Registers are shared out evenly among the elements: 8 registers for 2 matrices give 4 each,
    // so element 1 starts at register 4. The minimum of 1 keeps elements from landing on the same
    // register.
    const int perElementRegisters = std::max(registers / elements, 1);
    const int n = std::clamp(count, 0, perElement * elements);
    if (n == 0 || registers == 0) return true;

    // Starts at zero, so components that receive no value are sent as 0 instead of stale data.
    std::array<float, 4 * kMaxRegisters> values{};
    int used = 0;
    for (int i = 0; i < n; ++i) {
        const int element = i / perElement;
        const int k = i % perElement;
        const int row = k / columns;
        const int column = k % columns;
        // Values arrive in row order, but a column-major matrix keeps a column in each register.
        // In a 4 x 4 one, k = 6 is row 1, column 2 and goes to register 2, component 1. Single-row
        // constants always use the row as register.
        const bool columnRegisters = rows > 1 && !c->matrixRows;
        const int reg = element * perElementRegisters + (columnRegisters ? column : row);
        const int component = columnRegisters ? row : column;
        if (reg >= registers) break;
        double v = get(element, row, column, k);
        float stored;
        switch (c->type) {
            case ConstantType::kInt:
                // Truncation is toward zero, so 2.7 becomes 2 and -2.7 becomes -2.
                stored = float(std::trunc(v));
                break;
            case ConstantType::kBool:
                stored = v != 0.0 ? 1.0f : 0.0f;
                break;
            default:
                stored = float(v);
                break;
        }
        values[std::size_t(4 * reg + component)] = stored;
        // Tracks the highest register touched, so the sink gets no registers past the data. Five
        // floats for a float4 array touch two registers, the second holding one value and three
        // zeros.
        used = std::max(used, reg + 1);
    }
    switch (c->set) {
        case RegisterSet::kFloat:
            // The last argument counts registers of four floats, not single floats.
            sink.SetConstantF(stage_, c->registerIndex, values.data(), used);
            break;
        case RegisterSet::kInt: {
            std::array<int, 4 * kMaxRegisters> ints{};
            for (int i = 0; i < 4 * used; ++i) ints[std::size_t(i)] = int(values[std::size_t(i)]);
            sink.SetConstantI(stage_, c->registerIndex, ints.data(), used);
            break;
        }
        case RegisterSet::kBool: {
            std::array<int, kMaxRegisters> bools{};
            // Bool registers hold one value each, so only the first component of each four is
            // taken.
            for (int i = 0; i < used; ++i) bools[std::size_t(i)] = values[std::size_t(4 * i)] != 0.0f;
            sink.SetConstantB(stage_, c->registerIndex, bools.data(), used);
            break;
        }
        case RegisterSet::kSampler:
            break;
    }
    return true;
}

template <typename T, typename Convert>
bool ConstantTable::WriteArray(ConstantSink& sink, std::string_view name, const T* values, int count,
                               Convert convert) const {
    // Here count means single values, packed without padding: for a float3 array, element 1 with k
    // = 2 reads values[5]. With null input nothing is written and the result only tells whether
    // the name exists.
    const ShaderConstant* c = Find(name);
    if (!values) return c != nullptr;
    const int perElement = c ? std::max(c->rows * c->columns, 1) : 1;
    return Write(sink, name, count,
                 [&](int e, int, int, int k) { return convert(values[std::size_t(e * perElement + k)]); });
}

bool ConstantTable::SetFloat(ConstantSink& sink, std::string_view name, float value) const {
    // Sets the first component only, but the whole register is sent, so its other components
    // become 0.
    return Write(sink, name, 1, [&](int, int, int, int) { return double(value); });
}

bool ConstantTable::SetFloatArray(ConstantSink& sink, std::string_view name, const float* values,
                                  int count) const {
    return WriteArray(sink, name, values, count, [](auto v) { return double(v); });
}

bool ConstantTable::SetInt(ConstantSink& sink, std::string_view name, int value) const {
    return Write(sink, name, 1, [&](int, int, int, int) { return double(value); });
}

bool ConstantTable::SetIntArray(ConstantSink& sink, std::string_view name, const int* values,
                                int count) const {
    return WriteArray(sink, name, values, count, [](auto v) { return double(v); });
}

bool ConstantTable::SetBool(ConstantSink& sink, std::string_view name, bool value) const {
    return Write(sink, name, 1, [&](int, int, int, int) { return value ? 1.0 : 0.0; });
}

bool ConstantTable::SetBoolArray(ConstantSink& sink, std::string_view name, const int* values,
                                 int count) const {
    // The input is int, and any non-zero value counts as true.
    return WriteArray(sink, name, values, count, [](int v) { return v != 0 ? 1.0 : 0.0; });
}

bool ConstantTable::SetVector(ConstantSink& sink, std::string_view name, const float* xyzw) const {
    const ShaderConstant* c = Find(name);
    if (!c || !xyzw) return c != nullptr && c->set != RegisterSet::kSampler;
    // A float3 constant takes three of the four values; the fourth is ignored.
    const int count = std::min(4, std::max(c->rows * c->columns, 1));
    return Write(sink, name, count, [&](int, int, int, int k) { return double(xyzw[k]); });
}

bool ConstantTable::SetVectorArray(ConstantSink& sink, std::string_view name, const float* xyzw,
                                   int count) const {
    const ShaderConstant* c = Find(name);
    if (!c || !xyzw) return c != nullptr && c->set != RegisterSet::kSampler;
    const int perElement = std::max(c->rows * c->columns, 1);
    // An element of more than four values cannot be filled from a four-component vector, so
    // nothing is written, yet the call still reports the name as found.
    if (perElement > 4) return Write(sink, name, 0, [](int, int, int, int) { return 0.0; });
    // The input advances by four floats per element even when the constant is narrower: for a
    // float3 array, element 1 reads xyzw[4] to xyzw[6].
    return Write(sink, name, std::max(count, 0) * perElement,
                 [&](int e, int, int, int k) { return double(xyzw[std::size_t(e * 4 + k)]); });
}

bool ConstantTable::SetMatrixArray(ConstantSink& sink, std::string_view name, const float* m16,
                                   int count) const {
    const ShaderConstant* c = Find(name);
    if (!c || !m16) return c != nullptr && c->set != RegisterSet::kSampler;
    const int perElement = std::max(c->rows * c->columns, 1);
    return Write(sink, name, std::max(count, 0) * perElement, [&](int e, int row, int column, int) {
        // The input row always has four floats, so a 3 x 3 constant reads m16[0..2], [4..6] and
        // [8..10]. Each element starts 16 floats after the one before.
        return double(m16[std::size_t(e * 16 + row * 4 + column)]);
    });
}

bool ConstantTable::SetMatrix(ConstantSink& sink, std::string_view name, const float* m16) const {
    return SetMatrixArray(sink, name, m16, 1);
}

bool ConstantTable::SetMatrixTranspose(ConstantSink& sink, std::string_view name, const float* m16) const {
    const ShaderConstant* c = Find(name);
    if (!c || !m16) return c != nullptr && c->set != RegisterSet::kSampler;
    const int perElement = std::max(c->rows * c->columns, 1);
    // Row and column are swapped in the read: row 0, column 3 takes m16[12]. Only the first
    // element of an array is written.
    return Write(sink, name, perElement,
                 [&](int, int row, int column, int) { return double(m16[std::size_t(column * 4 + row)]); });
}

}  // namespace gfx
