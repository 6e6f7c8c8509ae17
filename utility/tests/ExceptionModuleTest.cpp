#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "crumbix/ExceptionModule.h"

namespace {

using crumbix::CustomException;
using crumbix::StatusCode;
using crumbix::log::Journal;
using crumbix::log::JournalEntry;
using crumbix::log::Level;

constexpr const char* kAcqPrefix =
    "crumbix::ExceptionModule<struct kestrel_common::Modules::ImageAcquisition>::HandleException()@";
constexpr const char* kDevPrefix =
    "crumbix::ExceptionModule<struct kestrel_common::Modules::Device>::HandleException()@";

template <typename Tag>
void Report(const std::function<void()>& thrower)
{
    try {
        thrower();
    } catch (...) {
        crumbix::ExceptionModule<Tag>::HandleException("caller()@1");
    }
}

TEST(ExceptionModule, ReportsEachKindOfExceptionOnItsModulesChannel)
{
    using Reporter = void (*)(const std::function<void()>&);
    const auto moduleThrow = [] {
        throw crumbix::MakeModuleException<kestrel_common::Modules::ImageAcquisition>(
            StatusCode::AccessDenied, "kestrel_common::AcquisitionEngine::StartAcquisition()@65", "grabbing");
    };
    const auto customThrow = [] { throw CustomException(StatusCode::Busy, "x"); };
    const auto stdThrow = [] { throw std::runtime_error("plain failure"); };

    const std::string moduleWhat = "error: type=AccessDenied[-1005], module_id=2005, txt=grabbing";
    const struct {
        Reporter report;
        std::function<void()> thrower;
        const char* channel;
        std::string title;
        std::string message;
        std::string location;
        std::int32_t code;
    } cases[] = {
        {&Report<kestrel_common::Modules::ImageAcquisition>, moduleThrow, "kestrel_common_ImgAcq", "Exception(M)",
         moduleWhat, "kestrel_common::AcquisitionEngine::StartAcquisition()@65", -1005},
        {&Report<kestrel_common::Modules::Device>, moduleThrow, "kestrel_common_TrDev", "Exception(M)", moduleWhat,
         "kestrel_common::AcquisitionEngine::StartAcquisition()@65", -1005},
        {&Report<kestrel_common::Modules::ImageAcquisition>, customThrow, "kestrel_common_ImgAcq", "Exception(U)",
         "error: type=Busy[-1022]x", std::string(kAcqPrefix) + "62", -1022},
        {&Report<kestrel_common::Modules::Device>, customThrow, "kestrel_common_TrDev", "Exception(U)",
         "error: type=Busy[-1022]x", std::string(kDevPrefix) + "62", -1022},
        {&Report<kestrel_common::Modules::ImageAcquisition>, stdThrow, "kestrel_common_ImgAcq", "Exception(S)",
         "plain failure", std::string(kAcqPrefix) + "51", -1001},
        {&Report<kestrel_common::Modules::Device>, stdThrow, "kestrel_common_TrDev", "Exception(S)", "plain failure",
         std::string(kDevPrefix) + "51", -1001},
    };

    Journal::Instance().TakeAll();
    for (const auto& c : cases) {
        c.report(c.thrower);
        const auto entries = Journal::Instance().TakeAll();
        ASSERT_EQ(entries.size(), 1u) << c.title << " " << c.channel;
        const JournalEntry& e = entries.front();
        EXPECT_EQ(e.title, c.title);
        EXPECT_EQ(e.message, c.message);
        EXPECT_EQ(e.channel, c.channel);
        EXPECT_EQ(e.location, c.location);
        EXPECT_EQ(e.level, Level::Exception);
        EXPECT_EQ(e.code, c.code);
    }
}

TEST(ExceptionModule, LetsForeignTypesPassAndIgnoresCallsOutsideACatchBlock)
{
    Journal::Instance().TakeAll();
    bool caughtInt = false;
    try {
        Report<kestrel_common::Modules::ImageAcquisition>([] { throw 7; });
    } catch (int value) {
        caughtInt = value == 7;
    }
    EXPECT_TRUE(caughtInt);

    // Outside a catch block there is nothing to report; the process must go on.
    crumbix::ExceptionModule<kestrel_common::Modules::Device>::HandleException("nowhere()@1");
    EXPECT_TRUE(Journal::Instance().TakeAll().empty());
}

}  // namespace
