// Libraries of the system loaded by soname on first use.
#include "Platform/Foundation/SystemLibrary.h"
#include "Platform/Hardware/AudioOutput.h"

#include <gtest/gtest.h>

TEST(SystemLibrary, ResolvesFunctionsAndNamesWhatIsMissing)
{
    tw::SystemLibrary crypto("libcrypto.so.3");
    ASSERT_TRUE(crypto.isUsable()) << crypto.errorString().toStdString();
    unsigned long (*version)() = nullptr;
    crypto.resolve(version, "OpenSSL_version_num");
    ASSERT_NE(version, nullptr);
    EXPECT_GE(version() >> 28, 3u);
    EXPECT_TRUE(crypto.isUsable());

    void (*absent)() = nullptr;
    crypto.resolve(absent, "tidewell_no_such_function");
    EXPECT_EQ(absent, nullptr);
    EXPECT_FALSE(crypto.isUsable());
    EXPECT_TRUE(crypto.errorString().contains(QLatin1String("tidewell_no_such_function")));

    tw::SystemLibrary missing("libtidewell-absent.so.9");
    EXPECT_FALSE(missing.isUsable());
    EXPECT_TRUE(missing.errorString().contains(QLatin1String("libtidewell-absent.so.9")))
        << missing.errorString().toStdString();
    missing.resolve(absent, "anything");
    EXPECT_EQ(absent, nullptr);
}

// The output volume answers through the loaded libasound; a card that does
// not exist has no device and nothing can be set on it.
TEST(SystemLibrary, AudioOutputWithoutTheCard)
{
    tw::AudioOutputLinux output(QStringLiteral("hw:tidewell-no-such-card"));
    EXPECT_EQ(output.defaultOutputDevice(), 0u);
    EXPECT_FALSE(output.hasProperty(1, tw::AudioProperty::VirtualMasterVolume));
    EXPECT_EQ(output.virtualMasterVolume(1), std::nullopt);
    EXPECT_FALSE(output.setMute(1, true));
}
