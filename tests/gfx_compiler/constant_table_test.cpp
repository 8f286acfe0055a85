// Constant tables: set-by-name with D3DX semantics, written into the register file through a sink.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gfx/constant_table.h"
#include "platform/gfx/hlsl_compiler.h"

namespace {

using gfx::ShaderStage;

// One recorded sink call. Integer data is stored as float too, so a single value type serves all
// three files and one vector comparison checks the contents. The register count isn't kept,
// because the length of values gives it: 12 values in an F write mean three registers.
struct Write {
    char file;  // 'F', 'I' or 'B'
    ShaderStage stage;
    int start;
    std::vector<float> values;  // 4 per register for F and I, 1 per register for B
};

// Stands in for a device: it applies nothing and keeps the calls in arrival order, so a test can
// check how many writes a setter made as well as what they held. The data is copied because the
// assertions run after the setter has returned.
class RecordingSink : public gfx::ConstantSink {
  public:
    void SetConstantF(ShaderStage stage, int start, const float* data, int count) override {
        // count is in registers, not floats, so a count of 3 copies 12 values.
        writes.push_back({'F', stage, start, std::vector<float>(data, data + 4 * count)});
    }
    void SetConstantI(ShaderStage stage, int start, const int* data, int count) override {
        writes.push_back({'I', stage, start, std::vector<float>(data, data + 4 * count)});
    }
    void SetConstantB(ShaderStage stage, int start, const int* data, int count) override {
        writes.push_back({'B', stage, start, std::vector<float>(data, data + count)});
    }
    std::vector<Write> writes;
};

// Every constant below is read, so each has a register (allocated in declaration order).
const char* kSource =
    "float4x4 m;\n"            // c0..c3
    "row_major float4x4 r;\n"  // c4..c7
    "float4x3 m43;\n"          // c8..c10: three columns of four
    "float3x4 m34;\n"          // c11..c14: four columns of three
    "float a[3];\n"            // c15..c17
    "float3 v;\n"              // c18
    "int n;\n"                 // c19
    "bool b;\n"                // c20
    "float4x4 arr[2];\n"       // c21..c28
    "sampler s : register(s3);\n"
    "float4 ps_main(float4 p : TEXCOORD0) : COLOR {\n"
    "  float4 o = mul(p, m) + mul(p, r) + float4(mul(p, m43), 0) + mul(p.xyz, m34);\n"
    "  o += a[0] + a[1] + a[2] + float4(v, n) + mul(p, arr[0]) + mul(p, arr[1]) + tex2D(s, p.xy);\n"
    "  return b ? o : -o; }";

class ConstantTableTest : public ::testing::Test {
  protected:
    // A fatal failure here makes GoogleTest skip the test body, so the tests don't run on a table
    // that was never filled. The ps_3_0 profile is what makes the recorded stage kPixel.
    void SetUp() override {
        gfx::HlslResult r = gfx::CompileHlsl(kSource, std::string(kSource).size(), "ps_main", "ps_3_0");
        ASSERT_TRUE(r.ok) << r.errors;
        table_ = gfx::ConstantTable(r.code);
    }
    gfx::ConstantTable table_;
    RecordingSink sink_;
};

// An engine matrix with distinct entries: m[row][column] = 10 * row + column.
const float kM[16] = {0, 1, 2, 3, 10, 11, 12, 13, 20, 21, 22, 23, 30, 31, 32, 33};

// Sets the same engine matrix through each declared layout. A column-major constant gets engine
// columns, so c0 holds 0, 10, 20, 30, while the row_major one gets the 16 floats in their given
// order.
TEST_F(ConstantTableTest, MatricesLandAsColumnsOrRowsOfTheEngineMatrix) {
    ASSERT_TRUE(table_.SetMatrix(sink_, "m", kM));
    ASSERT_TRUE(table_.SetMatrix(sink_, "r", kM));
    ASSERT_TRUE(table_.SetMatrix(sink_, "m43", kM));
    ASSERT_TRUE(table_.SetMatrix(sink_, "m34", kM));
    // Transposing cancels the column order of m, so the write expected below is kM unchanged, as
    // for the row_major constant.
    ASSERT_TRUE(table_.SetMatrixTranspose(sink_, "m", kM));
    // One write per setter is part of the contract, and the fatal check also guards the indexing
    // that follows.
    ASSERT_EQ(sink_.writes.size(), 5u);
    const Write& columns = sink_.writes[0];
    EXPECT_EQ(columns.file, 'F');
    EXPECT_EQ(columns.stage, ShaderStage::kPixel);
    EXPECT_EQ(columns.start, 0);
    EXPECT_EQ(columns.values,
              (std::vector<float>{0, 10, 20, 30, 1, 11, 21, 31, 2, 12, 22, 32, 3, 13, 23, 33}));
    EXPECT_EQ(sink_.writes[1].start, 4);
    EXPECT_EQ(sink_.writes[1].values, std::vector<float>(kM, kM + 16));
    // float4x3: the upper-left 4x3, its three columns in c8..c10.
    EXPECT_EQ(sink_.writes[2].start, 8);
    // Column 3 (3, 13, 23, 33) has no register in a float4x3, so only 12 values arrive.
    EXPECT_EQ(sink_.writes[2].values, (std::vector<float>{0, 10, 20, 30, 1, 11, 21, 31, 2, 12, 22, 32}));
    // float3x4: the upper-left 3x4, its four columns of three in c11..c14.
    EXPECT_EQ(sink_.writes[3].start, 11);
    // Each column has three rows, and the fourth component is padded with 0: c11 is 0, 10, 20, 0.
    // Row 3 of the engine matrix is left out.
    EXPECT_EQ(sink_.writes[3].values,
              (std::vector<float>{0, 10, 20, 0, 1, 11, 21, 0, 2, 12, 22, 0, 3, 13, 23, 0}));
    EXPECT_EQ(sink_.writes[4].values, std::vector<float>(kM, kM + 16));
}

TEST_F(ConstantTableTest, ArraysScalarsAndConversions) {
    const float three[5] = {1.5f, 2.5f, 3.5f, 4.5f, 5.5f};
    ASSERT_TRUE(table_.SetFloatArray(sink_, "a", three, 5));  // two values too many: ignored
    ASSERT_TRUE(table_.SetFloatArray(sink_, "a", three, 2));  // only the registers given
    const float xyzw[4] = {1, 2, 3, 4};
    ASSERT_TRUE(table_.SetVector(sink_, "v", xyzw));
    // Truncation goes toward zero: -2.7 becomes -2, where rounding down would give -3.
    ASSERT_TRUE(table_.SetFloat(sink_, "n", -2.7f));  // an int constant takes the integer part
    ASSERT_TRUE(table_.SetBool(sink_, "b", true));
    ASSERT_TRUE(table_.SetInt(sink_, "b", 0));
    ASSERT_TRUE(table_.SetInt(sink_, "v", 7));  // an int into a float constant
    ASSERT_EQ(sink_.writes.size(), 7u);
    EXPECT_EQ(sink_.writes[0].start, 15);
    // Each element of a float array has a whole register, with the value in x and zeros in y, z
    // and w. The array has three registers, so 4.5 and 5.5 are dropped.
    EXPECT_EQ(sink_.writes[0].values, (std::vector<float>{1.5f, 0, 0, 0, 2.5f, 0, 0, 0, 3.5f, 0, 0, 0}));
    EXPECT_EQ(sink_.writes[1].values, (std::vector<float>{1.5f, 0, 0, 0, 2.5f, 0, 0, 0}));
    EXPECT_EQ(sink_.writes[2].start, 18);
    // v is a float3, so the fourth input, 4, is replaced by 0.
    EXPECT_EQ(sink_.writes[2].values, (std::vector<float>{1, 2, 3, 0}));
    EXPECT_EQ(sink_.writes[3].start, 19);
    EXPECT_EQ(sink_.writes[3].values, (std::vector<float>{-2, 0, 0, 0}));
    // This bool has a float register (c20), so true arrives as 1 in x with three zeros, not as a
    // single value in the B file.
    EXPECT_EQ(sink_.writes[4].values, (std::vector<float>{1, 0, 0, 0}));
    EXPECT_EQ(sink_.writes[5].values, (std::vector<float>{0, 0, 0, 0}));
    // A scalar set on a float3 fills x only; it isn't repeated across the components.
    EXPECT_EQ(sink_.writes[6].values, (std::vector<float>{7, 0, 0, 0}));
}

TEST_F(ConstantTableTest, MatrixArraysTakeOneMatrixPerElement) {
    float two[32];
    for (int i = 0; i < 32; ++i) two[i] = float(i);
    ASSERT_TRUE(table_.SetMatrixArray(sink_, "arr", two, 2));
    ASSERT_EQ(sink_.writes.size(), 1u);
    EXPECT_EQ(sink_.writes[0].start, 21);
    ASSERT_EQ(sink_.writes[0].values.size(), 32u);
    // Index 17 is component 1 of the fifth register. The second matrix starts at two[16] and its
    // column 0 is 16, 20, 24, 28, so row 1 gives 20.
    EXPECT_EQ(sink_.writes[0].values[4 * 4 + 1], 20.0f);  // second matrix, column 0, row 1
}

TEST_F(ConstantTableTest, UndeclaredNamesAndSamplersAreSkippedSilently) {
    const float f[16] = {};
    EXPECT_FALSE(table_.SetFloat(sink_, "nothing", 1));
    EXPECT_FALSE(table_.SetMatrix(sink_, "mWVP", f));
    EXPECT_FALSE(table_.SetVector(sink_, "", f));
    // The sampler is declared, yet it takes no numeric value; its register number is available
    // only through SamplerIndex.
    EXPECT_FALSE(table_.SetFloat(sink_, "s", 1));
    EXPECT_FALSE(gfx::ConstantTable().SetInt(sink_, "m", 3));  // an empty table
    EXPECT_TRUE(sink_.writes.empty());
    EXPECT_EQ(table_.SamplerIndex("s"), 3);
    EXPECT_EQ(table_.SamplerIndex("m"), -1);
}

TEST(ConstantTableSetsTest, IntegerAndBoolRegisterSetsGoToTheirFiles) {
    gfx::ShaderConstant i{"count", gfx::RegisterSet::kInt, 2, 1, gfx::ConstantType::kInt, 1, 4, 1, 32, false};
    gfx::ShaderConstant b{"flags", gfx::RegisterSet::kBool, 5, 2, gfx::ConstantType::kBool, 1, 1, 2, 80,
                          false};
    gfx::ConstantTable table(ShaderStage::kVertex, {i, b});
    RecordingSink sink;
    const float v[4] = {3.9f, -1, 2, 0};
    ASSERT_TRUE(table.SetVector(sink, "count", v));
    const int on[2] = {0, 5};
    ASSERT_TRUE(table.SetBoolArray(sink, "flags", on, 2));
    ASSERT_EQ(sink.writes.size(), 2u);
    EXPECT_EQ(sink.writes[0].file, 'I');
    EXPECT_EQ(sink.writes[0].stage, ShaderStage::kVertex);
    EXPECT_EQ(sink.writes[0].start, 2);
    // The integer file truncates as well: 3.9 becomes 3.
    EXPECT_EQ(sink.writes[0].values, (std::vector<float>{3, -1, 2, 0}));
    EXPECT_EQ(sink.writes[1].file, 'B');
    EXPECT_EQ(sink.writes[1].start, 5);
    // Non-zero input is normalised, so 5 is written as 1, and b5 and b6 take one value each
    // instead of four.
    EXPECT_EQ(sink.writes[1].values, (std::vector<float>{0, 1}));
}

}  // namespace
