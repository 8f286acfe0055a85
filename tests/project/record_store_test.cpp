/*
 * Checks the project image at byte level: where fields lie, how values wrap to 16 bits, what a
 * frame may change and how loading treats old content. The tests build their own buffers, so no
 * state passes between them. They often write through one accessor and read back through another,
 * which works because type, parameter and word access address the same bytes.
 */
#include <gtest/gtest.h>

#include <vector>

#include "project/record_store.h"

using namespace project;

namespace {
// Size must be at least 2, because the first two bytes become type 1 in little-endian order.
std::vector<std::uint8_t> Blob(size_t size, std::uint8_t fill) {
    std::vector<std::uint8_t> blob(size, fill);
    blob[0] = 1;
    blob[1] = 0;
    return blob;
}
}  // namespace

TEST(RecordStore, EmptyProjectIsAHeaderFollowedByTheEnd) {
    ProjectBuffer b;
    EXPECT_EQ(RecordType(b, 0), 1);
    EXPECT_EQ(RecordType(b, kRecordSize), 0);
}

TEST(RecordStore, AccessorsReadLittleEndianFieldsAndWrapTo16Bits) {
    ProjectBuffer b;
    SetParam(b, 256, 3, 0x12345);  // low 16 bits only
    EXPECT_EQ(Param(b, 256, 3), 0x2345);
    SetParam(b, 256, 4, 40000);  // wraps to a negative int16
    EXPECT_EQ(Param(b, 256, 4), 40000 - 65536);
    SetParam(b, 256, 2, -1);
    // word 1 of the record at 256 overlaps p2 and p3
    EXPECT_EQ(RecordWord32(b, 256, 1), 0x2345FFFFu);
    EXPECT_EQ(RecordType(b, 256), 0);
}

TEST(RecordStore, FrameWritesAreDiscardedAndMasterWritesSurvive) {
    ProjectBuffer b;
    SetParam(b, 0, 1, 7);
    b.BeginFrame();
    EXPECT_EQ(Param(b, 0, 1), 7);
    SetParam(b, 0, 1, 99);
    EXPECT_EQ(Param(b, 0, 1), 99);  // seen in the same frame
    // The offset here is in bytes, so p2 of the record at 0 sits at 2 * 2 = 4.
    WriteInt16(b.Other(), 2 * 2, 555);   // p2 written into the master during the frame
    EXPECT_EQ(Param(b, 0, 2), 0);        // not in this frame's image
    b.EndFrame();
    EXPECT_EQ(Param(b, 0, 1), 7);
    EXPECT_EQ(Param(b, 0, 2), 555);
    b.BeginFrame();
    EXPECT_EQ(Param(b, 0, 1), 7);
    EXPECT_EQ(Param(b, 0, 2), 555);
    b.EndFrame();
}

TEST(RecordStore, LoadReplacesAndShorterProjectLeavesTheTail) {
    ProjectBuffer b;
    ASSERT_TRUE(b.Load(Blob(1'528'833, 0x22)));
    ASSERT_TRUE(b.Load(Blob(1'094'913, 0x11)));
    EXPECT_EQ(b.Master()[1'094'912], 0x11);
    EXPECT_EQ(b.Master()[1'094'913], 0x22);   // tail of the longer project
    EXPECT_EQ(b.Master()[1'528'832], 0x22);
    // The longest blob ended at index 1'528'832, so this byte was not loaded and keeps its initial
    // zero.
    EXPECT_EQ(b.Master()[1'528'833], 0x00);
    ASSERT_TRUE(b.Load(Blob(1'528'833, 0x33)));
    EXPECT_EQ(b.Master()[1'094'913], 0x33);   // every byte of the old one replaced
}

TEST(RecordStore, OversizedBlobIsRefusedAndThePreviousProjectStays) {
    ProjectBuffer b;
    ASSERT_TRUE(b.Load(Blob(kImageSize, 0x44)));
    std::string error;
    EXPECT_FALSE(b.Load(Blob(kImageSize + 1, 0x55), &error));
    EXPECT_NE(error.find("does not fit"), std::string::npos);
    EXPECT_EQ(b.Master()[100], 0x44);
}

TEST(RecordStore, AccessOutsideTheImageReadsZeroAndWritesNothing) {
    ProjectBuffer b;
    // At kImageSize - 1 only half of a 16-bit field would be inside. At 0x7FFFFFF0, p20 lies 40
    // bytes further on, beyond the 32-bit signed range.
    for (std::int32_t offset : {-2, -1, kImageSize - 1, kImageSize, 0x7FFFFFF0}) {
        EXPECT_EQ(RecordType(b, offset), 0) << offset;
        EXPECT_EQ(Param(b, offset, 20), 0) << offset;
        EXPECT_EQ(RecordWord32(b, offset, 3), 0u) << offset;
        SetParam(b, offset, 1, 0x7777);
    }
    EXPECT_EQ(Param(b, kImageSize - 2, 0), 0);
    EXPECT_EQ(RecordName(b.Current(), kImageSize - 100), "");
}
