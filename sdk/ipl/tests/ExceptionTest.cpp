#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <typeinfo>

#include "kestrel/ipl/Exception.h"
#include "kestrel/ipl/GammaCorrector.h"
#include "kestrel/ipl/Image.h"

namespace ipl = kestrel::ipl;

TEST(IplExceptions, CodesChooseClassAndName)
{
    const struct {
        std::int32_t code;
        const char* name;
        std::function<bool(const ipl::Exception&)> isExpectedClass;
    } cases[] = {
        {0, "KESTREL_IPL_RETURN_CODE_SUCCESS",
         [](const ipl::Exception& e) { return typeid(e) == typeid(ipl::Exception); }},
        {1, "KESTREL_IPL_RETURN_CODE_ERROR",
         [](const ipl::Exception& e) { return typeid(e) == typeid(ipl::Exception); }},
        {2, "KESTREL_IPL_RETURN_CODE_INVALID_HANDLE",
         [](const ipl::Exception& e) { return typeid(e) == typeid(ipl::InvalidHandleException); }},
        {3, "KESTREL_IPL_RETURN_CODE_IO_ERROR",
         [](const ipl::Exception& e) { return typeid(e) == typeid(ipl::IOException); }},
        {4, "KESTREL_IPL_RETURN_CODE_BUFFER_TOO_SMALL",
         [](const ipl::Exception& e) { return typeid(e) == typeid(ipl::BufferTooSmallException); }},
        {5, "KESTREL_IPL_RETURN_CODE_INVALID_ARGUMENT",
         [](const ipl::Exception& e) { return typeid(e) == typeid(ipl::InvalidArgumentException); }},
        {6, "KESTREL_IPL_RETURN_CODE_OUT_OF_RANGE",
         [](const ipl::Exception& e) { return typeid(e) == typeid(ipl::OutOfRangeException); }},
        {7, "KESTREL_IPL_RETURN_CODE_IMAGE_FORMAT_NOT_SUPPORTED",
         [](const ipl::Exception& e) { return typeid(e) == typeid(ipl::ImageFormatNotSupportedException); }},
        {8, "KESTREL_IPL_RETURN_CODE_FORMAT_INTERPRETATION_ERROR",
         [](const ipl::Exception& e) { return typeid(e) == typeid(ipl::ImageFormatInterpretationException); }},
        {9, "KESTREL_RETURN_CODE_NOT_SUPPORTED",
         [](const ipl::Exception& e) { return typeid(e) == typeid(ipl::Exception); }},
        {10, "KESTREL_RETURN_CODE_NOT_PERMITTED",
         [](const ipl::Exception& e) { return typeid(e) == typeid(ipl::NotPermittedException); }},
        {11, "KESTREL_RETURN_CODE_BUSY",
         [](const ipl::Exception& e) { return typeid(e) == typeid(ipl::BusyException); }},
        {12, "KESTREL_RETURN_CODE_TIMEOUT",
         [](const ipl::Exception& e) { return typeid(e) == typeid(ipl::TimeoutException); }},
        {13, "", [](const ipl::Exception& e) { return typeid(e) == typeid(ipl::Exception); }},
        {-1, "", [](const ipl::Exception& e) { return typeid(e) == typeid(ipl::Exception); }},
    };
    for (const auto& c : cases) {
        try {
            ipl::detail::ThrowForCode(c.code, "text");
        } catch (const ipl::Exception& e) {
            EXPECT_TRUE(c.isExpectedClass(e)) << c.code;
            EXPECT_EQ(std::string(e.what()),
                      "[Error-Code: " + std::to_string(c.code) + " (" + c.name + ") | Error-Description: text]");
        }
    }
    try {
        ipl::detail::ThrowForCode(5, "");
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()),
                  "[Error-Code: 5 (KESTREL_IPL_RETURN_CODE_INVALID_ARGUMENT) | Error-Description: ]");
    }
}

TEST(IplExceptions, FailedCallsCarryTheLibrarysDescription)
{
    try {
        ipl::Image image(0x01080002u, 2, 2);
        FAIL() << "an unknown format was accepted";
    } catch (const ipl::ImageFormatNotSupportedException& e) {
        const std::string text = e.what();
        EXPECT_EQ(
            text.rfind("[Error-Code: 7 (KESTREL_IPL_RETURN_CODE_IMAGE_FORMAT_NOT_SUPPORTED) | Error-Description: ", 0),
            0u)
            << text;
        EXPECT_NE(text.find("0x01080002"), std::string::npos);
        EXPECT_EQ(text.back(), ']');
    }
}

TEST(IplExceptions, RefusedGammaThrowsAndKeepsTheValue)
{
    ipl::GammaCorrector gamma;
    EXPECT_EQ(gamma.Gamma(), 1.0f);
    gamma.SetGamma(gamma.GammaMax());
    EXPECT_EQ(gamma.Gamma(), gamma.GammaMax());
    EXPECT_THROW(gamma.SetGamma(0.0f), ipl::OutOfRangeException);
    EXPECT_EQ(gamma.Gamma(), gamma.GammaMax());
    ipl::Image image(0x01080001u, 4, 4);
    EXPECT_NO_THROW(gamma.ApplyInPlace(image));
}

TEST(IplExceptions, AFailureWithoutALastErrorStillThrows)
{
    // A fresh thread has never failed, so its last error is code 0 with an empty text.
    std::string text;
    bool baseClass = false;
    std::thread fresh([&] {
        try {
            ipl::CallAndCheckReturnCode([] { return KESTREL_IPL_RETURN_CODE_ERROR; });
        } catch (const ipl::Exception& e) {
            baseClass = typeid(e) == typeid(ipl::Exception);
            text = e.what();
        }
    });
    fresh.join();
    EXPECT_TRUE(baseClass);
    EXPECT_EQ(text, "[Error-Code: 0 (KESTREL_IPL_RETURN_CODE_SUCCESS) | Error-Description: ]");
}
