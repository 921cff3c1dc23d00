/*
 * Checks the table that gives a web view's resources their numeric ids, and the RGBA image that is
 * one kind of resource. The table shares ownership of what is added: closing an id or clearing the
 * table drops only the table's hold, and ids go on counting up afterwards. Refusals come back as
 * error values whose exact text is compared. Blob stands for a resource of any size, so the count
 * and byte limits are reached without allocating that memory.
 */
#include "platform/shell/resource_table.hpp"

#include <gtest/gtest.h>

#include "platform/shell/rgba_image.hpp"

namespace {

using platform::shell::kMaxImageBytes;
using platform::shell::Resource;
using platform::shell::ResourceLimits;
using platform::shell::ResourceTable;
using platform::shell::RgbaImage;

// A resource of a chosen size that tells when it ends.
struct Blob : Resource {
    static constexpr std::string_view kWhat = "a blob";
    explicit Blob(std::size_t size, bool* ended = nullptr) : size_(size), ended_(ended) {}
    // Tells the test the moment the last owner lets go; blobs made without a flag end unnoticed.
    ~Blob() override {
        if (ended_) *ended_ = true;
    }
    // Only a claimed number, which is what the table adds up against its byte limit.
    std::size_t bytes() const noexcept override { return size_; }
    std::size_t size_;
    bool* ended_;
};

// The result is dereferenced unchecked, which holds because 1x1 needs exactly the four bytes
// given.
std::shared_ptr<RgbaImage> pixel() { return *RgbaImage::make(1, 1, {1, 2, 3, 4}); }

TEST(ResourceTable, ids_count_up_and_a_closed_id_is_never_given_again) {
    ResourceTable table;
    EXPECT_EQ(table.add(pixel()), 1u);
    EXPECT_EQ(table.add(pixel()), 2u);
    ASSERT_TRUE(table.close(2).has_value());
    EXPECT_EQ(table.add(pixel()), 3u);
    table.clear();
    EXPECT_EQ(table.size(), 0u);
    // Clearing empties the table but does not restart the count, so an old id cannot come to mean
    // a new resource.
    EXPECT_EQ(table.add(pixel()), 4u);
}

TEST(ResourceTable, unknown_closed_and_wrong_kind_ids_are_refused_by_name) {
    ResourceTable table;
    const auto id = *table.add(std::make_shared<Blob>(0));
    EXPECT_EQ(table.get(99).error(), "resource `99` not found");
    // The message names the kind that was asked for, not the kind that is stored.
    EXPECT_EQ(table.get_as<RgbaImage>(id).error(), "resource `1` is not an image");
    EXPECT_TRUE(table.get_as<Blob>(id).has_value());
    ASSERT_TRUE(table.close(id).has_value());
    EXPECT_EQ(table.close(id).error(), "resource `1` not found");
    EXPECT_EQ(table.get_as<Blob>(id).error(), "resource `1` not found");
}

TEST(ResourceTable, close_and_clear_end_resources_that_nothing_else_holds) {
    ResourceTable table;
    bool closed_ended = false, held_ended = false, cleared_ended = false;
    const auto closed = *table.add(std::make_shared<Blob>(0, &closed_ended));
    // The test keeps its own pointer, so this blob has two owners once it is added.
    auto held = std::make_shared<Blob>(0, &held_ended);
    const auto held_id = *table.add(held);
    (void)table.add(std::make_shared<Blob>(0, &cleared_ended));
    ASSERT_TRUE(table.close(closed).has_value());
    ASSERT_TRUE(table.close(held_id).has_value());
    EXPECT_TRUE(closed_ended);
    EXPECT_FALSE(held_ended);  // still held outside the table
    table.clear();
    EXPECT_TRUE(cleared_ended);
    // A resource held elsewhere comes back under a new id; one still in the table keeps its id.
    const auto again = *table.id_for(held);
    // Closing ended the old id for good: the blob had 2, the cleared one took 3, so a higher one
    // is due.
    EXPECT_GT(again, held_id);
    EXPECT_EQ(table.id_for(held), again);
}

// The bound: a page that makes resources and never closes them is refused at the limits,
// and closing one makes room again.
TEST(ResourceTable, count_and_bytes_are_bounded_until_a_close_makes_room) {
    ResourceTable table(ResourceLimits{.count = 3, .bytes = 100});
    const auto first = *table.add(std::make_shared<Blob>(60));
    // 60 + 40 reaches 100 exactly, so the byte limit itself is still allowed.
    ASSERT_TRUE(table.add(std::make_shared<Blob>(40)).has_value());
    EXPECT_EQ(table.bytes(), 100u);
    EXPECT_EQ(table.add(std::make_shared<Blob>(1)).error(),
              "resource memory limit reached: a web view keeps at most 100 bytes of resources (100 in use, 1 asked); "
              "close some first");
    // An empty resource still fits when the bytes are used up, but it takes the third and last
    // place.
    ASSERT_TRUE(table.add(std::make_shared<Blob>(0)).has_value());
    EXPECT_EQ(table.add(std::make_shared<Blob>(0)).error(),
              "resource limit reached: a web view keeps at most 3 resources; close some first");
    // Asking for room gives the same refusal as adding, without a resource in hand.
    EXPECT_EQ(table.room_for(0).error(), "resource limit reached: a web view keeps at most 3 resources; close some first");
    ASSERT_TRUE(table.close(first).has_value());
    // Closing the first returns its 60 bytes and its place: 40 stay in use, so 60 more fit and 61
    // do not.
    EXPECT_EQ(table.bytes(), 40u);
    EXPECT_TRUE(table.room_for(60).has_value());
    EXPECT_FALSE(table.room_for(61).has_value());
    EXPECT_TRUE(table.add(std::make_shared<Blob>(60)).has_value());
    EXPECT_EQ(table.size(), 3u);
}

TEST(RgbaImage, bytes_must_be_four_per_pixel_and_the_size_bounded) {
    struct Case {
        std::uint64_t width, height;
        std::size_t bytes;
        std::string refusal;  // empty: made
    };
    const std::uint64_t big = std::uint64_t{1} << 33;
    // The size is judged before the byte count: 4096x2049 comes with no bytes and is still called
    // too large. A zero side needs its own refusal, since 0 bytes would match 0 pixels.
    const Case cases[] = {
        {3, 2, 24, ""},
        {1, 1, 4, ""},
        {3, 2, 23, "image data holds 23 bytes; 3x2 RGBA needs 24"},
        {3, 2, 25, "image data holds 25 bytes; 3x2 RGBA needs 24"},
        {3, 2, 0, "image data holds 0 bytes; 3x2 RGBA needs 24"},
        {0, 2, 0, "image size 0x2: width and height must be at least 1"},
        {2, 0, 0, "image size 2x0: width and height must be at least 1"},
        {4096, 2048, 4096 * 2048 * 4, ""},  // exactly the largest
        {4096, 2049, 0, "image 4096x2049 is too large: at most 33554432 bytes of RGBA pixels"},
        // Products that wrap around 64 bits are too large, not small.
        {big, big, 0, "image 8589934592x8589934592 is too large: at most 33554432 bytes of RGBA pixels"},
        {UINT64_MAX, 1, 0, "image 18446744073709551615x1 is too large: at most 33554432 bytes of RGBA pixels"},
    };
    for (const auto& c : cases) {
        auto image = RgbaImage::make(c.width, c.height, std::vector<std::uint8_t>(c.bytes, 7));
        if (c.refusal.empty()) {
            // The message is built only on failure, so error() is not read from a result that
            // holds an image.
            ASSERT_TRUE(image.has_value()) << c.width << "x" << c.height << ": " << image.error();
            EXPECT_EQ((*image)->width(), c.width);
            EXPECT_EQ((*image)->height(), c.height);
            EXPECT_EQ((*image)->bytes(), c.bytes);
        } else {
            ASSERT_FALSE(image.has_value()) << c.width << "x" << c.height;
            EXPECT_EQ(image.error(), c.refusal);
        }
    }
    // The refusal texts above spell this number out, so a change of the limit must change them
    // too.
    EXPECT_EQ(kMaxImageBytes, 33554432u);
}

}  // namespace
