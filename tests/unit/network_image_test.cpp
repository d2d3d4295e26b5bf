// The start-up test of the image's fraction-bit fields.
#include <gtest/gtest.h>

#include <string>

#include "network/image.h"
#include "network_test_image.h"

TEST(NetworkImage, FractionBitFields) {
    struct Case {
        int32_t l1, l2;
        bool accepted;
        const char* message;
    };
    // The number in each message is the value found in the image, so negative and large fields
    // must print unchanged.
    const Case cases[] = {
        {4, 3, true, ""},
        {5, 3, false, "Bit decimali L1 non corretti! Valore corretto 5\n"},
        {4, 2, false, "Bit decimali L2 non corretti! Valore corretto 2\n"},
        {0, 0, false, "Bit decimali L1 non corretti! Valore corretto 0\n"},   // only the first is reported
        {-4, 3, false, "Bit decimali L1 non corretti! Valore corretto -4\n"},
        {4, 1000, false, "Bit decimali L2 non corretti! Valore corretto 1000\n"},
    };
    // Only the two fields are read: a zeroed image of the full size carries them.
    alignas(64) static uint8_t image[image_read_size];
    // The pointer is global, so it is kept here and put back after the loop for the tests that
    // follow.
    const uint8_t* saved = network_image;
    network_image = image;
    for (const Case& c : cases) {
        // Both fields are written for each case, since the static image still holds the previous
        // case's values.
        put_image_i32(image, image_l1_fraction_offset, c.l1);
        put_image_i32(image, image_l2_fraction_offset, c.l2);
        testing::internal::CaptureStdout();
        bool accepted = network_image_test();
        std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(accepted, c.accepted) << c.l1 << " " << c.l2;
        EXPECT_EQ(printed, c.message);
    }
    // The loop uses EXPECT checks, which do not return on failure, so this line is reached even
    // when a case fails.
    network_image = saved;
}

TEST(NetworkImage, EmbeddedImageIsAccepted) {
    use_embedded_network();
    testing::internal::CaptureStdout();
    EXPECT_TRUE(network_image_test());
    // An accepted image must print nothing at all.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}
